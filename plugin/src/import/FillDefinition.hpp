#pragma once

#include "models/MetaFile.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Channel.hpp"
#include "GSRoot/UniString.hpp"

// A GDL fill made from a package's vector hatch: the hatch's lines in file order, and the fill's name.
class FillDefinition {
public:
    FillDefinition() = default;
    // Reads the hatch text: lines separated by "\n", of which the first three and the last carry no line
    // data. Throws std::invalid_argument or std::out_of_range when a line does not read (see ParseFillLine);
    // lines that are blank are passed over.
    FillDefinition(const GS::UniString& hatchText, const GS::UniString& name);

    GS::Array<veltrano::models::Lineconfig> lines;
    GS::UniString name;
};

// Fills the seven values of `line` from one comma-separated hatch line. The first field is not read; the
// next seven are StartX, StartY, RepeatX, RepeatY, OffsetX, OffsetY, DashFactor; further fields must be
// numbers too. Throws std::invalid_argument for a field that is no number or a line of fewer than seven
// numbers, std::out_of_range for a number beyond a double; `line` is then left unchanged.
void ParseFillLine(veltrano::models::Lineconfig& line, const GS::UniString& text);

// The fill line's text: the spacing of the parallel lines, their direction in whole degrees, the start
// point, then 1 and the dash length when the whole repeat is drawn, else 2, the dash and the gap.
GS::UniString FormatFillLine(const veltrano::models::Lineconfig& line);

// Writes the "DEFINE FILL" statement. Stops at the first refused write of the head or of a line and returns
// its error; the separators and the closing line feeds are written without looking. 0 otherwise.
int WriteFillDefinition(const FillDefinition& fill, GS::OChannel& channel);
