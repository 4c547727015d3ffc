#pragma once

#include <string>

namespace hostsim {

// The browser's pin of a certificate's public key: base64 of the SHA-256 of its SubjectPublicKeyInfo. Of
// the first certificate in the PEM text; throws BrowserFailure when there is none.
std::string PublicKeyPin(const std::string& certificatePem);

} // namespace hostsim
