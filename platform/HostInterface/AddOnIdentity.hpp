#pragma once

#include "GSRoot/Definitions.hpp"

// Who an add-on is for the host: the developer's id and the add-on's own id under that developer. The add-on
// reads both from its identifier resource; it addresses commands posted to itself with them.
struct HostAddOnIdentity {
    UInt32 developerId = 0;
    UInt32 localId = 0;
    bool operator==(const HostAddOnIdentity& other) const = default;
};
