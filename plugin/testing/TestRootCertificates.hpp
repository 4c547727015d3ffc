#pragma once

#include <string>

// The test side of the trust seam (network/ExtraTrust.hpp). Only programs that link the addon_testing
// library have it; the add-on's module trusts the built-in roots alone.
namespace zvtest {

// Every TLS context that the add-on sets up from now on in this process also trusts the certificates in pem.
void AddTestRootCertificate(std::string pem);
void ClearTestRootCertificates();

// Besides those, a process whose environment names a PEM file in ZV_TEST_ROOT_CERTIFICATES trusts the
// certificates in it, so that a test can hand its root to a test build of the add-on loaded by the simulated
// host.
inline constexpr const char* testRootCertificatesVariable = "ZV_TEST_ROOT_CERTIFICATES";

} // namespace zvtest
