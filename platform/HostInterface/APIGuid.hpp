#pragma once

#include "GSRoot/Guid.hpp"

#include <array>
#include <cstdint>

// The host interface's identifier record of textures, library parts, attributes, classifications and
// elements. It holds the same 16 bytes as a GS::Guid.
struct API_Guid {
    std::array<std::uint8_t, 16> bytes{};
    bool operator==(const API_Guid& other) const = default;
};

inline API_Guid GSGuid2APIGuid(const GS::Guid& guid) { return API_Guid{guid.Bytes()}; }
inline GS::Guid APIGuid2GSGuid(const API_Guid& guid) { return GS::Guid::FromBytes(guid.bytes); }
inline const API_Guid APINULLGuid{};

template <>
struct std::hash<API_Guid> {
    std::size_t operator()(const API_Guid& guid) const noexcept { return std::hash<GS::Guid>()(APIGuid2GSGuid(guid)); }
};
