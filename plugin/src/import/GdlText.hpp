#pragma once

#include "GSRoot/Channel.hpp"
#include "GSRoot/UniString.hpp"

// Every piece of generated GDL text reaches its channel through here: the text in the system code page,
// all of its bytes, no terminator. Returns the channel's result (0 or the host's error code).
int WriteGdlText(const GS::UniString& text, GS::OChannel& channel);

// A double with six decimals ("%f"), cut to its first maxLength characters when it is longer.
GS::UniString formatGdlDouble(double value, unsigned maxLength);
