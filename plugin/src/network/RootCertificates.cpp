#include "network/RootCertificates.hpp"

#include "network/ExtraTrust.hpp"
#include "network/RootCertificateBlocks.hpp"

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

namespace ssl = boost::asio::ssl;

namespace {

struct StoreDeleter {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using StorePointer = std::unique_ptr<X509_STORE, StoreDeleter>;

struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

boost::system::error_code LastTlsError() {
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    return {static_cast<int>(error), boost::asio::error::get_ssl_category()};
}

// Adds every certificate of the PEM text to the store, skipping the lines outside certificates. The end of
// the text after at least one certificate ends the reading without error.
boost::system::error_code AddPemCertificates(X509_STORE* store, const char* text, std::size_t length) {
    ERR_clear_error();
    const std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(text, static_cast<int>(length)));
    if (!bio)
        return LastTlsError();
    int added = 0;
    for (;;) {
        const std::unique_ptr<X509, CertificateDeleter> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate)
            break;
        if (X509_STORE_add_cert(store, certificate.get()) != 1)
            return LastTlsError();
        ++added;
    }
    const unsigned long error = ERR_peek_last_error();
    if (added > 0 && ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return {};
    }
    return LastTlsError();
}

// Reads the DER element at `at` (within `end`): its tag, and where its contents begin and end. False when the
// bytes are no DER element.
bool ReadElement(const unsigned char*& at, const unsigned char* end, unsigned char& tag,
                 const unsigned char*& contents, const unsigned char*& next) {
    if (end - at < 2)
        return false;
    tag = at[0];
    std::size_t length = at[1];
    const unsigned char* p = at + 2;
    if (length & 0x80) {
        const std::size_t octets = length & 0x7F;
        if (octets == 0 || octets > 4 || static_cast<std::size_t>(end - p) < octets)
            return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i)
            length = (length << 8) | *p++;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return false;
    contents = p;
    next = p + length;
    return true;
}

// The subject name of a certificate in DER, read without parsing the rest of it (its public key above all,
// whose decoding is most of what parsing a certificate costs). Null when the bytes are no certificate.
X509_NAME* ReadSubject(const std::string& der) {
    constexpr unsigned char sequence = 0x30;
    constexpr unsigned char explicitVersion = 0xA0;
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    const unsigned char* end = at + der.size();
    unsigned char tag = 0;
    const unsigned char* contents = nullptr;
    const unsigned char* next = nullptr;
    // Certificate, then its TBSCertificate.
    for (int level = 0; level < 2; ++level) {
        if (!ReadElement(at, end, tag, contents, next) || tag != sequence)
            return nullptr;
        at = contents;
        end = next;
    }
    if (!ReadElement(at, end, tag, contents, next))
        return nullptr;
    if (tag == explicitVersion)
        at = next;
    // Serial number, signature algorithm, issuer, validity: the subject comes next.
    for (int skipped = 0; skipped < 4; ++skipped) {
        if (!ReadElement(at, end, tag, contents, next))
            return nullptr;
        at = next;
    }
    const unsigned char* subject = at;
    if (!ReadElement(at, end, tag, contents, next) || tag != sequence)
        return nullptr;
    return d2i_X509_NAME(nullptr, &subject, next - subject);
}

struct NameDeleter {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};

// One built-in root: its DER and subject, read on first use of the store, and the certificate itself,
// parsed only when a handshake asks for a root of that subject. Never changed once made.
struct BuiltInRoot {
    std::string der;
    std::unique_ptr<X509_NAME, NameDeleter> subject;
    std::once_flag parsing;
    std::unique_ptr<X509, CertificateDeleter> certificate;

    X509* Certificate() {
        std::call_once(parsing, [this] {
            const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
            certificate.reset(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
            // A root that does not parse is trusted by no handshake; its error is no one's to report.
            ERR_clear_error();
        });
        return certificate.get();
    }
};

struct LookupMethodDeleter {
    void operator()(X509_LOOKUP_METHOD* method) const { X509_LOOKUP_meth_free(method); }
};

// The built-in roots, the lookup through which stores find them, and the store of the built-in roots
// alone; or the error that kept them from being read. Made once, on first use; the members go in reverse
// order, so the store (which holds a lookup of that method) goes first.
struct BuiltInRoots {
    std::array<BuiltInRoot, rootCertificateBlockCount> roots;
    std::unique_ptr<X509_LOOKUP_METHOD, LookupMethodDeleter> lookupMethod;
    StorePointer store;
    boost::system::error_code error;
};

BuiltInRoots& SharedBuiltInRoots();

// A certificate store's way to the built-in roots: asked for the issuer of a certificate by its name, it
// parses the roots of that subject, adds them to the store that asked and hands back the first. So only
// the roots that handshakes need are ever parsed, once per process, and a store holds no certificate but
// the built-in roots (and, in a test build, its extra trust).
int LookUpBuiltInRoots(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                       X509_OBJECT* found) {
    if (type != X509_LU_X509 || name == nullptr)
        return 0;
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    X509* first = nullptr;
    for (BuiltInRoot& root : SharedBuiltInRoots().roots) {
        if (X509_NAME_cmp(root.subject.get(), name) != 0)
            continue;
        X509* certificate = root.Certificate();
        // Every root of the subject goes into the store: the verification looks there for another when the
        // first does not sign the certificate. A root the store has already is not added twice.
        if (certificate == nullptr || X509_STORE_add_cert(store, certificate) != 1)
            continue;
        if (first == nullptr)
            first = certificate;
    }
    ERR_clear_error();
    if (first == nullptr)
        return 0;
    // The caller takes its own reference to what it finds here, as it does for what the store holds; the
    // one that setting the object takes is given back, the roots keep the certificate alive.
    if (X509_OBJECT_set1_X509(found, first) != 1)
        return 0;
    X509_free(first);
    return 1;
}

// Gives a store the lookup of the built-in roots.
boost::system::error_code AddBuiltInLookup(X509_STORE* store, X509_LOOKUP_METHOD* method) {
    if (X509_STORE_add_lookup(store, method) == nullptr)
        return LastTlsError();
    return {};
}

// The DER of the one certificate in a block: its base64 lines decoded in one piece, which is several times
// faster than the PEM reader's line by line. Empty when the block holds no certificate of that form.
std::string DecodeBlock(std::string_view block) {
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----\n";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    const std::size_t from = block.find(begin);
    const std::size_t to = from == std::string_view::npos ? from : block.find(end, from + begin.size());
    if (to == std::string_view::npos)
        return {};
    std::string base64;
    base64.reserve(to - from - begin.size());
    for (const char c : block.substr(from + begin.size(), to - from - begin.size()))
        if (c != '\n')
            base64 += c;
    if (base64.empty() || base64.size() % 4 != 0)
        return {};
    std::string der(base64.size() / 4 * 3, '\0');
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                        reinterpret_cast<const unsigned char*>(base64.data()),
                                        static_cast<int>(base64.size()));
    if (decoded < 0)
        return {};
    // The decoder counts the bytes that the padding stands for as well.
    const std::size_t padding = base64.ends_with("==") ? 2 : base64.ends_with('=') ? 1 : 0;
    der.resize(static_cast<std::size_t>(decoded) - padding);
    return der;
}

void ReadBuiltInRoots(BuiltInRoots& built) {
    ERR_clear_error();
    for (std::size_t i = 0; i < rootCertificateBlockCount; ++i) {
        BuiltInRoot& root = built.roots[i];
        root.der = DecodeBlock(rootCertificateBlocks[i]);
        root.subject.reset(root.der.empty() ? nullptr : ReadSubject(root.der));
        if (!root.subject) {
            built.error = {static_cast<int>(ERR_PACK(ERR_LIB_PEM, 0, PEM_R_BAD_BASE64_DECODE)),
                           boost::asio::error::get_ssl_category()};
            ERR_clear_error();
            return;
        }
    }
    built.lookupMethod.reset(X509_LOOKUP_meth_new("built-in roots"));
    if (!built.lookupMethod ||
        X509_LOOKUP_meth_set_get_by_subject(built.lookupMethod.get(), LookUpBuiltInRoots) != 1) {
        built.error = LastTlsError();
        return;
    }
    built.store.reset(X509_STORE_new());
    if (!built.store) {
        built.error = LastTlsError();
        return;
    }
    built.error = AddBuiltInLookup(built.store.get(), built.lookupMethod.get());
}

BuiltInRoots& SharedBuiltInRoots() {
    static const std::unique_ptr<BuiltInRoots> built = [] {
        auto made = std::make_unique<BuiltInRoots>();
        ReadBuiltInRoots(*made);
        return made;
    }();
    return *built;
}

// A store of the context's own: the lookup of the built-in roots and the certificates of the PEM text.
StorePointer StoreWithExtraTrust(X509_LOOKUP_METHOD* builtInLookup, const std::string& extraPem,
                                 boost::system::error_code& ec) {
    StorePointer store(X509_STORE_new());
    if (!store) {
        ec = LastTlsError();
        return nullptr;
    }
    ec = AddBuiltInLookup(store.get(), builtInLookup);
    if (ec)
        return nullptr;
    ec = AddPemCertificates(store.get(), extraPem.data(), extraPem.size());
    if (ec)
        return nullptr;
    return store;
}

// The store with extra trust made last, kept for the next context that asks for the same extra trust. Like
// the built-in store it is never changed once made but for the roots its lookups add; a newer one replaces
// it here while the contexts that hold the older one keep it alive.
struct ExtendedStore {
    std::string extraPem;
    StorePointer store;
};

X509_STORE* SharedStoreWithExtraTrust(X509_LOOKUP_METHOD* builtInLookup, const std::string& extraPem,
                                      boost::system::error_code& ec) {
    static std::mutex mutex;
    static ExtendedStore last;
    std::lock_guard lock(mutex);
    if (!last.store || last.extraPem != extraPem) {
        StorePointer made = StoreWithExtraTrust(builtInLookup, extraPem, ec);
        if (ec)
            return nullptr;
        last = ExtendedStore{extraPem, std::move(made)};
    }
    // A reference for the caller, taken while the cache still holds the store.
    X509_STORE_up_ref(last.store.get());
    return last.store.get();
}

} // namespace

std::string AssembleRootStoreText() {
    std::size_t totalSize = 0;
    for (const std::string_view block : rootCertificateBlocks)
        totalSize += block.size();

    std::string text(rootCertificateBlocks.front());
    text.reserve(totalSize);
    for (std::size_t i = 1; i < rootCertificateBlocks.size(); ++i)
        text.append(rootCertificateBlocks[i]);
    return text;
}

void load_root_certificates(ssl::context& context, boost::system::error_code& ec) {
    ec = {};
    const BuiltInRoots& builtIn = SharedBuiltInRoots();
    if (builtIn.error) {
        ec = builtIn.error;
        return;
    }
    const std::string extraPem = ExtraTrustedCertificates();
    if (extraPem.empty()) {
        // The context takes one more reference to the shared store.
        SSL_CTX_set1_cert_store(context.native_handle(), builtIn.store.get());
    } else {
        X509_STORE* extended = SharedStoreWithExtraTrust(builtIn.lookupMethod.get(), extraPem, ec);
        if (ec)
            return;
        // Takes over the reference made for it.
        SSL_CTX_set_cert_store(context.native_handle(), extended);
    }
    context.set_verify_mode(ssl::verify_peer, ec);
}

void load_root_certificates(ssl::context& context) {
    boost::system::error_code ec;
    load_root_certificates(context, ec);
    if (ec)
        throw boost::system::system_error{ec};
}

void ReadBuiltInRootsFirst() {
    SharedBuiltInRoots();
}
