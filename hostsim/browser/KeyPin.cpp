/*
 * Computes a public-key pin from PEM text. It parses the first certificate, DER-encodes its
 * SubjectPublicKeyInfo, hashes that with SHA-256 and base64-encodes the digest.
 */
#include "hostsim/browser/KeyPin.hpp"

#include "hostsim/browser/BrowserEngine.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace hostsim {

std::string PublicKeyPin(const std::string& certificatePem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> input(
        BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())), &BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        input ? PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    if (!certificate)
        throw BrowserFailure("no certificate to pin");
    // With a null output pointer i2d only measures, so the key is encoded twice: once for the size
    // and once into the buffer.
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), nullptr);
    if (length <= 0)
        throw BrowserFailure("the certificate's public key cannot be read");
    std::vector<unsigned char> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    // i2d moves the pointer it is given past what it wrote, so a copy is passed and der.data()
    // still points at the start.
    i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate.get()), &out);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), der.size(), digest);
    // Base64 of 32 bytes needs 4 * ((32 + 2) / 3) = 44 characters, plus one for the NUL that
    // EVP_EncodeBlock appends; the length it returns leaves the NUL out.
    unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
    const int textLength = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(textLength));
}

} // namespace hostsim
