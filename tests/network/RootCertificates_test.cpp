#include "network/RootCertificateBlocks.hpp"
#include "network/RootCertificates.hpp"
#include "testing/CallsFromThreads.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The store's certificates, by name, in store order.
constexpr std::array<std::string_view, 136> storeNames = {
    "ACCVRAIZ1",
    "AC RAIZ FNMT-RCM",
    "Actalis Authentication Root CA",
    "AffirmTrust Commercial",
    "AffirmTrust Networking",
    "AffirmTrust Premium",
    "AffirmTrust Premium ECC",
    "Amazon Root CA 1",
    "Amazon Root CA 2",
    "Amazon Root CA 3",
    "Amazon Root CA 4",
    "Atos TrustedRoot 2011",
    "Autoridad de Certificacion Firmaprofesional CIF A62634068",
    "Baltimore CyberTrust Root",
    "Buypass Class 2 Root CA",
    "Buypass Class 3 Root CA",
    "CA Disig Root R2",
    "CFCA EV ROOT",
    "COMODO Certification Authority",
    "COMODO ECC Certification Authority",
    "COMODO RSA Certification Authority",
    "Certigna",
    "Certigna Root CA",
    "Certum Trusted Network CA",
    "Certum Trusted Network CA 2",
    "Chambers of Commerce Root - 2008",
    "Comodo AAA Services root",
    "Cybertrust Global Root",
    "D-TRUST Root Class 3 CA 2 2009",
    "D-TRUST Root Class 3 CA 2 EV 2009",
    "DST Root CA X3",
    "DigiCert Assured ID Root CA",
    "DigiCert Assured ID Root G2",
    "DigiCert Assured ID Root G3",
    "DigiCert Global Root CA",
    "DigiCert Global Root G2",
    "DigiCert Global Root G3",
    "DigiCert High Assurance EV Root CA",
    "DigiCert Trusted Root G4",
    "E-Tugra Certification Authority",
    "EC-ACC",
    "EE Certification Centre Root CA",
    "Entrust Premium 2048 Secure Server CA (the 1999 Entrust root)",
    "Entrust Root Certification Authority",
    "Entrust Root Certification Authority - EC1",
    "Entrust Root Certification Authority - G2",
    "Entrust Root Certification Authority - G4",
    "GDCA TrustAUTH R5 ROOT",
    "GTS Root R1",
    "GTS Root R2",
    "GTS Root R3",
    "GTS Root R4",
    "GeoTrust Global CA",
    "GeoTrust Primary Certification Authority",
    "GeoTrust Primary Certification Authority - G2",
    "GeoTrust Primary Certification Authority - G3",
    "GeoTrust Universal CA",
    "GeoTrust Universal CA 2",
    "GlobalSign ECC Root CA - R4",
    "GlobalSign ECC Root CA - R5",
    "GlobalSign Root CA",
    "GlobalSign Root CA - R2",
    "GlobalSign Root CA - R3",
    "GlobalSign Root CA - R6",
    "Global Chambersign Root - 2008",
    "Go Daddy Class 2 CA",
    "Go Daddy Root Certificate Authority - G2",
    "Hellenic Academic and Research Institutions ECC RootCA 2015",
    "Hellenic Academic and Research Institutions RootCA 2011",
    "Hellenic Academic and Research Institutions RootCA 2015",
    "Hongkong Post Root CA 1",
    "Hongkong Post Root CA 3",
    "ISRG Root X1",
    "IdenTrust Commercial Root CA 1",
    "IdenTrust Public Sector Root CA 1",
    "IZENPE root (IZENPE S.A.)",
    "LuxTrust Global Root 2",
    "Microsec e-Szigno Root CA 2009",
    "NetLock Arany (Class Gold) Főtanúsítvány",
    "Network Solutions Certificate Authority",
    "OISTE WISeKey Global Root GA CA",
    "OISTE WISeKey Global Root GB CA",
    "OISTE WISeKey Global Root GC CA",
    "QuoVadis Root CA",
    "QuoVadis Root CA 1 G3",
    "QuoVadis Root CA 2",
    "QuoVadis Root CA 2 G3",
    "QuoVadis Root CA 3",
    "QuoVadis Root CA 3 G3",
    "SSL Corporation EV Root Certification Authority ECC",
    "SSL Corporation EV Root Certification Authority RSA R2",
    "SSL Corporation Root Certification Authority ECC",
    "SSL Corporation Root Certification Authority RSA",
    "SZAFIR ROOT CA2",
    "SecureSign RootCA11",
    "SecureTrust CA",
    "Secure Global CA",
    "Security Communication RootCA2",
    "Security Communication Root CA",
    "Sonera Class 2 Root CA",
    "Staat der Nederlanden EV Root CA",
    "Staat der Nederlanden Root CA - G3",
    "Starfield Class 2 CA",
    "Starfield Root Certificate Authority - G2",
    "Starfield Services Root Certificate Authority - G2",
    "SwissSign Gold CA - G2",
    "SwissSign Silver CA - G2",
    "T-TeleSec GlobalRoot Class 2",
    "T-TeleSec GlobalRoot Class 3",
    "TUBITAK Kamu SM SSL Kok Sertifikasi - Surum 1",
    "TWCA Global Root CA",
    "TWCA Root Certification Authority",
    "Taiwan GRCA",
    "TeliaSonera Root CA v1",
    "TrustCor ECA-1",
    "TrustCor RootCert CA-1",
    "TrustCor RootCert CA-2",
    "Trustis FPS Root CA",
    "UCA Extended Validation Root",
    "UCA Global G2 Root",
    "USERTrust ECC Certification Authority",
    "USERTrust RSA Certification Authority",
    "VeriSign Class 3 Public Primary Certification Authority - G4",
    "VeriSign Class 3 Public Primary Certification Authority - G5",
    "VeriSign Universal Root Certification Authority",
    "Verisign Class 3 Public Primary Certification Authority - G3",
    "XRamp Global CA Root",
    "certSIGN ROOT CA",
    "ePKI Root Certification Authority",
    "emSign ECC Root CA - C3",
    "emSign ECC Root CA - G3",
    "emSign Root CA - C1",
    "emSign Root CA - G1",
    "thawte Primary Root CA",
    "thawte Primary Root CA - G2",
    "thawte Primary Root CA - G3",
};

std::string Sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

int CountOccurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

int StoredCertificateCount(X509_STORE* store) {
    return sk_X509_OBJECT_num(X509_STORE_get0_objects(store));
}

X509_STORE* StoreOf(boost::asio::ssl::context& context) {
    return SSL_CTX_get_cert_store(context.native_handle());
}

// The store that a context set up now gets; the context itself is gone again when this returns.
X509_STORE* StoreOfANewContext() {
    boost::asio::ssl::context context{boost::asio::ssl::context::sslv23_client};
    load_root_certificates(context);
    return StoreOf(context);
}

struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using CertificatePointer = std::unique_ptr<X509, CertificateDeleter>;

CertificatePointer ReadCertificate(std::string_view pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    CertificatePointer certificate(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return certificate;
}

// Whether the store trusts the certificate as a verification does: a chain from it to a trusted root. The
// times play no part here, since some of the built-in roots have expired.
bool Verifies(X509_STORE* store, X509* certificate) {
    X509_STORE_CTX* check = X509_STORE_CTX_new();
    bool verified = X509_STORE_CTX_init(check, store, certificate, nullptr) == 1;
    if (verified) {
        X509_STORE_CTX_set_flags(check, X509_V_FLAG_NO_CHECK_TIME);
        verified = X509_verify_cert(check) == 1;
    }
    X509_STORE_CTX_free(check);
    return verified;
}

// Every built-in root, parsed here from its block.
std::vector<CertificatePointer> BuiltInRoots() {
    std::vector<CertificatePointer> roots;
    for (const std::string_view block : rootCertificateBlocks)
        roots.push_back(ReadCertificate(block));
    return roots;
}

class RootCertificatesTest : public ::testing::Test {
protected:
    // Only the built-in store counts here.
    void SetUp() override { zvtest::ClearTestRootCertificates(); }
};

TEST_F(RootCertificatesTest, StoreTextHasTheShapeOfTheStore) {
    const std::string text = AssembleRootStoreText();
    EXPECT_EQ(CountOccurrences(text, "-----BEGIN CERTIFICATE-----\n"), 136);
    EXPECT_EQ(CountOccurrences(text, "-----END CERTIFICATE-----"), 136);
    EXPECT_TRUE(text.starts_with("# ACCVRAIZ1\n-----BEGIN CERTIFICATE-----\n"));
    EXPECT_TRUE(text.ends_with("\n-----END CERTIFICATE-----"));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.size(), 216156u);
}

TEST_F(RootCertificatesTest, StoreTextIsTheResourceFileByteForByte) {
    // SHA-256 of resources/root-certificates.pem.
    EXPECT_EQ(Sha256Hex(AssembleRootStoreText()),
              "b3a23c02d7af58263775b4a57d2e97b0c72f3c3672986bef38617b7a96de892e");
}

TEST_F(RootCertificatesTest, EveryBlockIsANameLineAndOneCertificateInStoreOrder) {
    const std::regex certificate("-----BEGIN CERTIFICATE-----\n([A-Za-z0-9+/=]{64}\n)*[A-Za-z0-9+/=]{1,64}\n"
                                 "-----END CERTIFICATE-----");
    std::string joined;
    for (std::size_t i = 0; i < rootCertificateBlockCount; ++i) {
        const std::string block(rootCertificateBlocks[i]);
        const bool last = i + 1 == rootCertificateBlockCount;
        const std::string nameLine = "# " + std::string(storeNames[i]) + "\n";
        ASSERT_TRUE(block.starts_with(nameLine)) << "block " << i + 1 << " should name " << storeNames[i];
        const std::string pem =
            block.substr(nameLine.size(), block.size() - nameLine.size() - (last ? 0 : 2));
        EXPECT_TRUE(std::regex_match(pem, certificate)) << "block " << i + 1;
        EXPECT_EQ(block.ends_with("-----END CERTIFICATE-----\n\n"), !last) << "block " << i + 1;
        joined += block;
    }
    EXPECT_EQ(joined, AssembleRootStoreText());
}

// A verification trusts each built-in root, and then the store holds each of them once and nothing else; a
// self-signed certificate of the same shape is no root of the store's.
TEST_F(RootCertificatesTest, LoadingTrustsEveryBuiltInRootAndVerifiesPeers) {
    boost::asio::ssl::context context{boost::asio::ssl::context::sslv23_client};
    ASSERT_NE(SSL_CTX_get_verify_mode(context.native_handle()), SSL_VERIFY_PEER);

    boost::system::error_code ec;
    load_root_certificates(context, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(SSL_CTX_get_verify_mode(context.native_handle()), SSL_VERIFY_PEER);

    const std::vector<CertificatePointer> roots = BuiltInRoots();
    for (std::size_t i = 0; i < roots.size(); ++i) {
        ASSERT_TRUE(roots[i]) << "block " << i + 1;
        EXPECT_TRUE(Verifies(StoreOf(context), roots[i].get())) << storeNames[i];
    }
    EXPECT_EQ(StoredCertificateCount(StoreOf(context)), 136);

    const zvtest::TestCertificateAuthority stranger("ISRG Root X1");
    const CertificatePointer strangerRoot = ReadCertificate(stranger.CertificatePem());
    EXPECT_FALSE(Verifies(StoreOf(context), strangerRoot.get()));
    const zvtest::KeyAndCertificate server = stranger.Issue({});
    EXPECT_FALSE(Verifies(StoreOf(context), ReadCertificate(server.certificatePem).get()));
    EXPECT_EQ(StoredCertificateCount(StoreOf(context)), 136);
}

TEST_F(RootCertificatesTest, ThrowingFormLoadsTheSameStore) {
    boost::asio::ssl::context context{boost::asio::ssl::context::sslv23_client};
    EXPECT_NO_THROW(load_root_certificates(context));
    EXPECT_EQ(StoreOf(context), StoreOfANewContext());
    EXPECT_EQ(SSL_CTX_get_verify_mode(context.native_handle()), SSL_VERIFY_PEER);
}

TEST_F(RootCertificatesTest, TestRootIsTrustedBesideTheStoreUntilCleared) {
    boost::asio::ssl::context before{boost::asio::ssl::context::sslv23_client};
    load_root_certificates(before);

    const zvtest::TestCertificateAuthority authority("Zorvane Test Root");
    const CertificatePointer server = ReadCertificate(authority.Issue({}).certificatePem);
    const CertificatePointer builtInRoot = ReadCertificate(rootCertificateBlocks[73]);
    zvtest::AddTestRootCertificate(authority.CertificatePem());
    boost::asio::ssl::context withTestRoot{boost::asio::ssl::context::sslv23_client};
    load_root_certificates(withTestRoot);
    EXPECT_TRUE(Verifies(StoreOf(withTestRoot), server.get()));
    EXPECT_TRUE(Verifies(StoreOf(withTestRoot), builtInRoot.get()));
    // The test root went into a store of its own, not into the one every context shares.
    EXPECT_NE(StoreOf(withTestRoot), StoreOf(before));
    EXPECT_FALSE(Verifies(StoreOf(before), server.get()));

    zvtest::ClearTestRootCertificates();
    boost::asio::ssl::context withoutTestRoot{boost::asio::ssl::context::sslv23_client};
    load_root_certificates(withoutTestRoot);
    EXPECT_EQ(StoreOf(withoutTestRoot), StoreOf(before));
    EXPECT_FALSE(Verifies(StoreOf(withoutTestRoot), server.get()));
    EXPECT_TRUE(Verifies(StoreOf(withoutTestRoot), builtInRoot.get()));
}

TEST_F(RootCertificatesTest, EveryContextSharesTheOneStoreReadOnce) {
    // The store outlives every context that held it: the first context is gone before the next is made.
    X509_STORE* const first = StoreOfANewContext();
    EXPECT_EQ(StoreOfANewContext(), first);

    // Contexts set up on several threads at once get the same store too, and verify against it at once.
    const std::vector<CertificatePointer> roots = BuiltInRoots();
    const std::vector<int> verified = zvtest::CallFromThreads(8, [&roots, first] {
        boost::asio::ssl::context context{boost::asio::ssl::context::sslv23_client};
        load_root_certificates(context);
        int count = 0;
        for (const CertificatePointer& root : roots)
            count += Verifies(StoreOf(context), root.get()) ? 1 : 0;
        return StoreOf(context) == first ? count : -1;
    });
    for (const int count : verified)
        EXPECT_EQ(count, 136);
    EXPECT_EQ(StoredCertificateCount(first), 136);
}

TEST_F(RootCertificatesTest, ContextsWithTheSameTestTrustShareAStoreAndOtherTrustGetsAnother) {
    const zvtest::TestCertificateAuthority first("Zorvane Test Root");
    const zvtest::TestCertificateAuthority second("Zorvane Second Test Root");
    const CertificatePointer firstServer = ReadCertificate(first.Issue({}).certificatePem);
    const CertificatePointer secondServer = ReadCertificate(second.Issue({}).certificatePem);
    zvtest::AddTestRootCertificate(first.CertificatePem());
    boost::asio::ssl::context a{boost::asio::ssl::context::sslv23_client};
    boost::asio::ssl::context b{boost::asio::ssl::context::sslv23_client};
    load_root_certificates(a);
    load_root_certificates(b);
    EXPECT_EQ(StoreOf(a), StoreOf(b));

    zvtest::AddTestRootCertificate(second.CertificatePem());
    boost::asio::ssl::context c{boost::asio::ssl::context::sslv23_client};
    load_root_certificates(c);
    EXPECT_NE(StoreOf(c), StoreOf(a));
    EXPECT_TRUE(Verifies(StoreOf(c), firstServer.get()));
    EXPECT_TRUE(Verifies(StoreOf(c), secondServer.get()));
    // The contexts made before keep what they trusted.
    EXPECT_TRUE(Verifies(StoreOf(a), firstServer.get()));
    EXPECT_FALSE(Verifies(StoreOf(a), secondServer.get()));
}

} // namespace
