#pragma once

#include "GSRoot/Channel.hpp"
#include "GSRoot/UniString.hpp"

// The value of a vector render parameter. The master script declares it as a three-element array named
// `name`; the parameter list then refers to it by that name.
class GdlVector {
public:
    GdlVector() = default;
    GdlVector(const GS::UniString& name, double x, double y, double z) : name(name), x(x), y(y), z(z) {}

    // "DIM n[3]" with a bare line feed, then the three assignments, each ending in CR LF. The components
    // are cut to 15 characters.
    GS::UniString ToDimText() const;
    // Both write through WriteGdlText and return 0 whatever the channel says.
    int WriteDim(GS::OChannel& channel) const;
    int WriteName(GS::OChannel& channel) const;

    GS::UniString name;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
