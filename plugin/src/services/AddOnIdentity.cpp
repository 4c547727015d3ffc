/*
 * Loads the add-on's identifier resource and checks that it holds at least 12 bytes whose first
 * 32-bit word is 8. If so, the developer id and local id are read from the next two words, and the
 * handle is freed either way.
 */
#include "services/AddOnIdentity.hpp"

#include "Resources.hpp"

#include "GSRoot/Exceptions.hpp"
#include "GSRoot/MemoryHandle.hpp"

namespace {

// Assembles the value least significant byte first, so the result does not depend on the host's
// byte order.
UInt32 ReadLittleEndian32(const char* at) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(at);
    return static_cast<UInt32>(bytes[0]) | static_cast<UInt32>(bytes[1]) << 8 |
           static_cast<UInt32>(bytes[2]) << 16 | static_cast<UInt32>(bytes[3]) << 24;
}

} // namespace

HostAddOnIdentity ReadAddOnIdentity() {
    GSHandle resource =
        RSLoadResource(RSIdentifierType, HostResourceModule(), resources::AddOnIdentifierResource);
    const bool wellFormed =
        resource != nullptr && BMGetHandleSize(resource) >= 12 && ReadLittleEndian32(*resource) == 8;
    HostAddOnIdentity identity;
    if (wellFormed) {
        identity.developerId = ReadLittleEndian32(*resource + 4);
        identity.localId = ReadLittleEndian32(*resource + 8);
    }
    // The handle is freed before any throw, so a malformed resource is not leaked.
    BMKillHandle(&resource);
    if (!wellFormed)
        throw GS::GeneralException("the add-on's identifier resource cannot be read", APIERR_GENERAL);
    return identity;
}
