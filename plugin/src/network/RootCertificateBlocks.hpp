#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The built-in root store, one constant block per certificate in store order: "# " and the certificate's
// name on a line of its own, the certificate in PEM form, and an empty line after every certificate but the
// last. The blocks are generated at build time from resources/root-certificates.pem.
inline constexpr std::size_t rootCertificateBlockCount = 136;

extern const std::array<std::string_view, rootCertificateBlockCount> rootCertificateBlocks;
