/*
 * Writes a vector parameter as a three-element array and as its bare name.
 */
#include "import/GdlVector.hpp"

#include "import/GdlText.hpp"

namespace {
// Fifteen characters hold a non-negative value below 1e8 with all six decimals.
constexpr unsigned componentLength = 15;
}

GS::UniString GdlVector::ToDimText() const {
    return "DIM " + name + "[3]\n" + name + "[1] = " + formatGdlDouble(x, componentLength) + "\r\n" + name +
           "[2] = " + formatGdlDouble(y, componentLength) + "\r\n" + name +
           "[3] = " + formatGdlDouble(z, componentLength) + "\r\n";
}

int GdlVector::WriteDim(GS::OChannel& channel) const {
    WriteGdlText(ToDimText(), channel);
    return 0;
}

int GdlVector::WriteName(GS::OChannel& channel) const {
    WriteGdlText(name, channel);
    return 0;
}
