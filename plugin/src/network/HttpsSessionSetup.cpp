/*
 * Holds the preparation that the HTTPS session classes run on a fresh stream and request before
 * the first network step.
 */
#include "network/HttpsSessionSetup.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

namespace http = boost::beast::http;

bool PrepareTlsForHost(HttpsStream& stream, const char* host) {
    if (!SSL_set_tlsext_host_name(stream.native_handle(), host)) {
        // Pops the refusal off this thread's OpenSSL error queue, where it would otherwise be read
        // as the cause of a later TLS failure on the same thread.
        ERR_get_error();
        return false;
    }
    // The chain check alone would accept a valid certificate of any other host.
    stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
    return true;
}

void SendWithoutDelay(HttpsStream& stream) {
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(stream).socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
}

void PrepareRequest(http::request<http::string_body>& request, const char* host, const char* target,
                    int version, http::verb verb, const char* body, std::size_t bodyLength,
                    const HeaderFields& extraHeaders) {
    request.version(static_cast<unsigned>(version));
    request.method(verb);
    request.target(target);
    request.set(http::field::host, host);
    request.set(http::field::user_agent, httpsUserAgent);
    request.body().assign(body, bodyLength);
    request.prepare_payload();
    // Inserted after prepare_payload, whose set would erase a same-named field added earlier, so
    // every extra field goes out.
    for (const auto& [name, value] : extraHeaders)
        request.insert(name, value);
}
