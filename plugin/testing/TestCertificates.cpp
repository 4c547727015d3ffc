/*
 * Makes PEM keys and certificates for tests with OpenSSL: an authority that signs server
 * certificates, and self-signed server certificates. Each certificate gets a fresh P-256 key, a
 * rising serial shared by the whole process, a validity period relative to now, and a subject made
 * of a fixed organization and the given common name. It is signed with SHA-256. The authority
 * holds its key and certificate for its lifetime and frees them in its destructor. Issue and
 * MakeSelfSignedCertificate free their own objects and return only PEM text.
 */
#include "testing/TestCertificates.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>
#include <string_view>

namespace zvtest {
namespace {

void Check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

EVP_PKEY* MakeKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    Check(key != nullptr, "key generation");
    return key;
}

long NextSerial() {
    // The counter is atomic, so certificates made on several threads still get distinct serials.
    // The first serial given is 1001.
    static std::atomic<long> serial{1000};
    return ++serial;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are set in the context so that values such as "hash" and "keyid:always"
    // can be computed from the certificates' keys.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "extension");
    // The value -1 appends the extension at the end. X509_add_ext keeps its own copy, so this
    // extension is freed whether or not it was added.
    const int added = X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
    Check(added == 1, "adding an extension");
}

// An unsigned certificate for subjectKey with the given subject, in the name of issuer (the certificate
// itself when issuer is null).
X509* MakeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer,
                      std::chrono::seconds notBefore, std::chrono::seconds notAfter) {
    X509* certificate = X509_new();
    Check(certificate != nullptr, "certificate allocation");
    // The version field is zero-based: 2 marks an X.509 v3 certificate, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), NextSerial());
    // Both offsets are seconds from now; a negative notBefore puts the start in the past, so
    // hours(-24) starts one day ago.
    X509_gmtime_adj(X509_getm_notBefore(certificate), static_cast<long>(notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(certificate), static_cast<long>(notAfter.count()));
    X509_set_pubkey(certificate, subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Zorvane tests"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // For a self-signed certificate the issuer name is the subject filled in just above.
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    return certificate;
}

void Sign(X509* certificate, EVP_PKEY* signerKey) {
    Check(X509_sign(certificate, signerKey, EVP_sha256()) > 0, "signing");
}

std::string ToPem(X509* certificate) {
    BIO* bio = BIO_new(BIO_s_mem());
    // BIO_get_mem_data points into the BIO's own memory without a terminator, so the text is
    // copied by length before the BIO is freed.
    PEM_write_bio_X509(bio, certificate);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string ToPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    // All the null arguments write the key with no cipher and no passphrase.
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

std::string SubjectAltNames(const CertificateOptions& options) {
    std::string names;
    const auto add = [&names](std::string_view kind, const std::string& name) {
        if (!names.empty())
            names.push_back(',');
        names.append(kind).append(name);
    };
    for (const auto& dns : options.dnsNames)
        add("DNS:", dns);
    for (const auto& ip : options.ipAddresses)
        add("IP:", ip);
    return names;
}

// Adds what a TLS server certificate carries: its names, its use, and that it is no authority.
void AddServerExtensions(X509* certificate, X509* issuer, const CertificateOptions& options) {
    AddExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate, issuer, NID_key_usage, "critical,digitalSignature");
    AddExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    if (const std::string names = SubjectAltNames(options); !names.empty())
        AddExtension(certificate, issuer, NID_subject_alt_name, names);
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) : key_(MakeKey()) {
    // The certificate is valid from a day before now until thirty days ahead, so a verifying clock
    // a little behind this one already accepts it.
    certificate_ = MakeCertificate(key_, commonName, nullptr, std::chrono::hours(-24), std::chrono::hours(24 * 30));
    AddExtension(certificate_, certificate_, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate_, certificate_, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The subject key identifier is what "keyid:always" in Issue copies into each issued
    // certificate's authority key identifier.
    AddExtension(certificate_, certificate_, NID_subject_key_identifier, "hash");
    Sign(certificate_, key_);
    certificatePem_ = ToPem(certificate_);
}

TestCertificateAuthority::~TestCertificateAuthority() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

KeyAndCertificate TestCertificateAuthority::Issue(const CertificateOptions& options) const {
    EVP_PKEY* key = MakeKey();
    X509* certificate = MakeCertificate(key, options.commonName, certificate_, options.notBefore, options.notAfter);
    AddServerExtensions(certificate, certificate_, options);
    // "keyid:always" fails when the issuer has no subject key identifier, which the constructor
    // adds.
    AddExtension(certificate, certificate_, NID_authority_key_identifier, "keyid:always");
    // The certificate is signed with the authority's key, not its own new one, so it verifies
    // against the authority's certificate.
    Sign(certificate, key_);
    KeyAndCertificate result{ToPem(certificate), ToPem(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

KeyAndCertificate MakeSelfSignedCertificate(const CertificateOptions& options) {
    EVP_PKEY* key = MakeKey();
    X509* certificate = MakeCertificate(key, options.commonName, nullptr, options.notBefore, options.notAfter);
    // Here the certificate is its own issuer in the extension context, and no authority key
    // identifier is added.
    AddServerExtensions(certificate, certificate, options);
    Sign(certificate, key);
    KeyAndCertificate result{ToPem(certificate), ToPem(key)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return result;
}

} // namespace zvtest
