#pragma once

#include "GSRoot/Definitions.hpp"

#include <string>

// The host's four-character codes (command codes, section types): four 8-bit characters in a 32-bit value,
// the first character in the highest byte, so 'CTXT' is 0x43545854.
using GSType = UInt32;

constexpr GSType FourCharCode(const char (&text)[5]) {
    return (static_cast<GSType>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<GSType>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<GSType>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<GSType>(static_cast<unsigned char>(text[3]));
}

// The four characters of a code, first character first; for logs and messages.
inline std::string FourCharCodeText(GSType code) {
    return std::string{static_cast<char>((code >> 24) & 0xFF), static_cast<char>((code >> 16) & 0xFF),
                       static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}
