#include "network/TlsClientContext.hpp"

#include "network/ExtraTrust.hpp"
#include "network/RootCertificates.hpp"

#include <openssl/ssl.h>

#include <utility>

namespace ssl = boost::asio::ssl;

TlsClientContext::TlsClientContext() : context_(ssl::context::sslv23_client) {
    load_root_certificates(context_);
    // The sessions are kept here, by server; OpenSSL's own cache would not know which server a session is
    // for.
    SSL_CTX_set_session_cache_mode(context_.native_handle(),
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
}

TlsClientContext::~TlsClientContext() {
    for (const auto& [server, session] : sessions_)
        SSL_SESSION_free(session);
}

void TlsClientContext::OfferSession(SSL* connection, const std::string& server) {
    SSL_SESSION* session = nullptr;
    {
        std::lock_guard lock(mutex_);
        const auto kept = sessions_.find(server);
        if (kept == sessions_.end())
            return;
        session = kept->second;
        sessions_.erase(kept);
    }
    // A session the connection cannot take (another protocol version) only means a handshake in full.
    SSL_set_session(connection, session);
    SSL_SESSION_free(session);
}

void TlsClientContext::KeepSession(SSL* connection, const std::string& server) {
    SSL_SESSION* session = SSL_get1_session(connection);
    if (session == nullptr)
        return;
    if (SSL_SESSION_is_resumable(session) != 1) {
        SSL_SESSION_free(session);
        return;
    }
    std::lock_guard lock(mutex_);
    SSL_SESSION*& kept = sessions_[server];
    if (kept != nullptr)
        SSL_SESSION_free(kept);
    kept = session;
}

std::shared_ptr<TlsClientContext> SharedTlsClientContext() {
    ReadBuiltInRootsFirst();
    static std::mutex mutex;
    static std::string lastExtraTrust;
    static std::shared_ptr<TlsClientContext> last;
    // Trust beyond the built-in roots exists in test builds alone; a context made for other trust, and its
    // sessions, are not used under this one.
    std::string extraTrust = ExtraTrustedCertificates();
    std::lock_guard lock(mutex);
    if (!last || extraTrust != lastExtraTrust) {
        last = std::make_shared<TlsClientContext>();
        lastExtraTrust = std::move(extraTrust);
    }
    return last;
}
