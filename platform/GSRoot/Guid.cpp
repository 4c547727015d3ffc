/*
 * Parses, prints and generates 16-byte GUIDs. TryParse decodes into a local array and copies it to
 * the result only after every character passes, so a failed parse leaves the target as it was. The
 * text constructors start from the null GUID, so they stay null on bad text. ToUniString writes
 * the bytes in the same order TryParse reads them.
 */
#include "GSRoot/Guid.hpp"

#include <random>

namespace GS {

const Guid NULLGuid;

namespace {
int HexValue(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f')
        return static_cast<int>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F')
        return static_cast<int>(c - U'A' + 10);
    return -1;
}
} // namespace

bool Guid::TryParse(const UniString& input, Guid& result) {
    UniString text = input;
    // Strips one pair of surrounding braces; a brace on only one side leaves a length that fails
    // the next check.
    if (text.GetLength() == 38 && text[0] == U'{' && text[37] == U'}')
        text = text.GetSubstring(1, 36);
    if (text.GetLength() != 36)
        return false;
    std::array<std::uint8_t, 16> bytes{};
    int byte = 0;
    for (USize i = 0; i < 36;) {
        // Positions 8, 13, 18 and 23 must hold hyphens; the hex pairs between them give exactly 16
        // bytes.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != U'-')
                return false;
            ++i;
            continue;
        }
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // E.g. the pair "3F" gives 3 * 16 + 15 = 63.
        bytes[static_cast<std::size_t>(byte++)] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    result.bytes_ = bytes;
    return true;
}

Guid::Guid(const UniString& text) { TryParse(text, *this); }

Guid::Guid(const char* text) : Guid(UniString(text != nullptr ? text : "", CC_System)) {}

Guid Guid::Generate() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    Guid guid;
    for (std::size_t i = 0; i < 16; i += 8) {
        const auto value = engine();
        for (std::size_t k = 0; k < 8; ++k)
            guid.bytes_[i + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
    // Forces the high nibble of byte 6 to 4 and the top two bits of byte 8 to binary 10, the
    // version and variant marks of a random GUID.
    guid.bytes_[6] = static_cast<std::uint8_t>((guid.bytes_[6] & 0x0F) | 0x40);
    guid.bytes_[8] = static_cast<std::uint8_t>((guid.bytes_[8] & 0x3F) | 0x80);
    return guid;
}

Guid Guid::FromBytes(const std::array<std::uint8_t, 16>& bytes) {
    Guid guid;
    guid.bytes_ = bytes;
    return guid;
}

UniString Guid::ToUniString() const {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return UniString(text, CC_System);
}

bool Guid::IsNull() const { return *this == NULLGuid; }

} // namespace GS
