#include "network/RootCertificates.hpp"

#include "network/ExtraTrust.hpp"
#include "network/RootCertificateBlocks.hpp"

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <memory>
#include <mutex>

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

// The built-in store, or the error that kept it from being read. Made once, on first use.
struct BuiltInStore {
    StorePointer store;
    boost::system::error_code error;
};

BuiltInStore ReadBuiltInStore() {
    BuiltInStore built{StorePointer(X509_STORE_new()), {}};
    if (!built.store) {
        built.error = LastTlsError();
        return built;
    }
    // The text lives only while the store takes it in.
    const std::string text = AssembleRootStoreText();
    built.error = AddPemCertificates(built.store.get(), text.data(), text.size());
    if (built.error)
        built.store.reset();
    return built;
}

const BuiltInStore& SharedBuiltInStore() {
    static const BuiltInStore built = ReadBuiltInStore();
    return built;
}

// A store of the context's own: the built-in certificates (the same objects, not parsed again) and those
// of the PEM text.
StorePointer StoreWithExtraTrust(X509_STORE* builtIn, const std::string& extraPem,
                                 boost::system::error_code& ec) {
    StorePointer store(X509_STORE_new());
    if (!store) {
        ec = LastTlsError();
        return nullptr;
    }
    STACK_OF(X509)* certificates = X509_STORE_get1_all_certs(builtIn);
    if (certificates == nullptr) {
        ec = LastTlsError();
        return nullptr;
    }
    bool added = true;
    for (int i = 0; i < sk_X509_num(certificates) && added; ++i)
        added = X509_STORE_add_cert(store.get(), sk_X509_value(certificates, i)) == 1;
    sk_X509_pop_free(certificates, X509_free);
    if (!added) {
        ec = LastTlsError();
        return nullptr;
    }
    ec = AddPemCertificates(store.get(), extraPem.data(), extraPem.size());
    if (ec)
        return nullptr;
    return store;
}

// The store with extra trust made last, kept for the next context that asks for the same extra trust. Like
// the built-in store it is never changed once made; a newer one replaces it here while the contexts that
// hold the older one keep it alive.
struct ExtendedStore {
    std::string extraPem;
    StorePointer store;
};

X509_STORE* SharedStoreWithExtraTrust(X509_STORE* builtIn, const std::string& extraPem,
                                      boost::system::error_code& ec) {
    static std::mutex mutex;
    static ExtendedStore last;
    std::lock_guard lock(mutex);
    if (!last.store || last.extraPem != extraPem) {
        StorePointer made = StoreWithExtraTrust(builtIn, extraPem, ec);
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
    const BuiltInStore& builtIn = SharedBuiltInStore();
    if (builtIn.error) {
        ec = builtIn.error;
        return;
    }
    const std::string extraPem = ExtraTrustedCertificates();
    if (extraPem.empty()) {
        // The context takes one more reference to the shared store; it never adds to it.
        SSL_CTX_set1_cert_store(context.native_handle(), builtIn.store.get());
    } else {
        X509_STORE* extended = SharedStoreWithExtraTrust(builtIn.store.get(), extraPem, ec);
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
