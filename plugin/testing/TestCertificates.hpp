#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;
struct x509_st;

namespace zvtest {

// A certificate and its private key, both in PEM form.
struct KeyAndCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// What a generated server certificate says. Times count from now; the defaults give a certificate for
// "localhost" and 127.0.0.1 that is valid for a day.
struct CertificateOptions {
    std::string commonName = "localhost";
    std::vector<std::string> dnsNames = {"localhost"};
    std::vector<std::string> ipAddresses = {"127.0.0.1"};
    std::chrono::seconds notBefore{-3600};
    std::chrono::seconds notAfter{24 * 3600};
};

// A certificate authority made up on the spot (P-256 keys), for tests that need a root the client trusts
// and another it does not.
class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName);
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    const std::string& CertificatePem() const { return certificatePem_; }

    // A server certificate signed by this authority.
    KeyAndCertificate Issue(const CertificateOptions& options) const;

private:
    evp_pkey_st* key_ = nullptr;
    x509_st* certificate_ = nullptr;
    std::string certificatePem_;
};

// A server certificate that signs itself.
KeyAndCertificate MakeSelfSignedCertificate(const CertificateOptions& options);

} // namespace zvtest
