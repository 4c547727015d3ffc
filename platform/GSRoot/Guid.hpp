#pragma once

#include "GSRoot/UniString.hpp"

#include <array>
#include <cstdint>

namespace GS {

// The host's GUID. Its text form is 8-4-4-4-12 hexadecimal digits, upper case, without braces; parsing
// accepts either letter case, with or without braces. Text that is not a GUID gives the null GUID.
class Guid {
public:
    Guid() = default;
    explicit Guid(const char* text);
    explicit Guid(const UniString& text);

    static Guid Generate();
    static bool TryParse(const UniString& text, Guid& result);

    UniString ToUniString() const;
    bool IsNull() const;
    const std::array<std::uint8_t, 16>& Bytes() const { return bytes_; }
    static Guid FromBytes(const std::array<std::uint8_t, 16>& bytes);

    bool operator==(const Guid& other) const = default;
    bool operator<(const Guid& other) const { return bytes_ < other.bytes_; }

private:
    std::array<std::uint8_t, 16> bytes_{};
};

extern const Guid NULLGuid;

// A library part's unique id: main GUID and revision GUID.
struct UnID {
    Guid mainGuid;
    Guid revGuid;
    bool operator==(const UnID& other) const = default;
};

} // namespace GS

template <>
struct std::hash<GS::Guid> {
    std::size_t operator()(const GS::Guid& guid) const noexcept {
        std::size_t h = 1469598103934665603ull;
        for (auto b : guid.Bytes())
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
