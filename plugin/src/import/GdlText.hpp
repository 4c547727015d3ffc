#pragma once

#include "GSRoot/Channel.hpp"
#include "GSRoot/UniString.hpp"

#include <cstddef>
#include <string_view>

// Every piece of generated GDL text reaches its channel through here: the text in the system code page,
// all of its bytes, no terminator. Returns the channel's result (0 or the host's error code).
int WriteGdlText(const GS::UniString& text, GS::OChannel& channel);

// A double with six decimals ("%f"), cut to its first maxLength characters when it is longer.
GS::UniString formatGdlDouble(double value, unsigned maxLength);

// The longest line GDL takes, in bytes of the script (UTF-8) without the line break: the host reads the
// script as bytes, and a character beyond ASCII takes two to four of them.
constexpr std::size_t MaxGdlLineLength = 256;
// How many bytes of a name (a material, a fill, an image) go into a script: with the longest text around
// it, a line then stays well within MaxGdlLineLength.
constexpr std::size_t MaxGdlNameBytes = 128;

// A name as it can stand between the quotes of a GDL string, which knows no escapes: double quotes and
// backticks become apostrophes, control characters (line breaks among them) blanks, and a name whose bytes
// in the system code page are more than MaxGdlNameBytes is cut after its last whole character within them.
// Every other text comes back unchanged.
GS::UniString GdlStringContent(const GS::UniString& name);

// The length in bytes of the longest line of script bytes, line breaks ("\n", "\r") not counted.
std::size_t LongestGdlLine(std::string_view script);
