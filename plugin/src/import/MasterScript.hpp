#pragma once

#include "import/GdlParameter.hpp"
#include "import/GdlVector.hpp"
#include "import/MaterialDefinition.hpp"

#include "GSRoot/Channel.hpp"
#include "GSRoot/UniString.hpp"

// Writes the master script of a generated library part after the fill statement (if any): the vector
// arrays, the texture, the material with its colour, fill and 177 render parameters, the images' file
// dependences and one closing NUL byte. Every name (material, fill, image) and text value is written as
// GdlStringContent makes it, so that the script stays valid GDL whatever the package's names hold. The
// results of the writes are not looked at; returns 0.
int WriteMasterScript(const MaterialDefinition& material, GS::OChannel& channel);

// One entry of the material's parameter list: "name = value" and ",\r\n", or "\r\n" after the last
// entry. An entry without a value writes nothing and gives 0; otherwise the result of the (last) write.
int WriteGdlParameter(const GdlParameter<int>& parameter, GS::OChannel& channel, bool last);
int WriteGdlParameter(const GdlParameter<double>& parameter, GS::OChannel& channel, bool last);
int WriteGdlParameter(const GdlParameter<GS::UniString>& parameter, GS::OChannel& channel, bool last);
int WriteGdlParameter(const GdlParameter<GdlVector>& parameter, GS::OChannel& channel, bool last);
