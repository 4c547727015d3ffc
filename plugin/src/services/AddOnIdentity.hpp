#pragma once

#include "HostInterface/AddOnIdentity.hpp"

// The add-on's identity as its identifier resource holds it: a 32-bit length (8), then the developer id and
// the local id, each 32 bits, little-endian. The add-on owns its library parts and addresses the commands it
// posts to itself under it. Throws GS::GeneralException (-7003) when the resource is missing or malformed.
HostAddOnIdentity ReadAddOnIdentity();
