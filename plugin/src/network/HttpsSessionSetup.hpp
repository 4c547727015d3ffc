#pragma once

#include "network/HttpsRequest.hpp"

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <cstddef>
#include <string_view>

// What the two HTTPS session classes share: the stream they talk through, the texts they report failures
// with, and the preparation of the TLS stream and the request before the first network step.

// The TLS stream over a TCP stream whose operations carry the time limits.
using HttpsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

namespace httpsFailureTexts {
// Each is followed directly by the library's message for the error.
inline constexpr std::string_view resolve = "failed to resolve url";
inline constexpr std::string_view connect = "failed to connect url";
inline constexpr std::string_view handshake = "failed on ssl handshake ";
inline constexpr std::string_view write = "failed to write to socket";
inline constexpr std::string_view read = "failed to read response";
inline constexpr std::string_view openFile = "failed to open tmp file buffer";
// A download that broke one of its limits; followed by what was exceeded.
inline constexpr std::string_view tooSlow = "download too slow: ";
inline constexpr std::string_view tooLarge = "download too large: ";
} // namespace httpsFailureTexts

// The User-Agent every request sends.
inline constexpr std::string_view httpsUserAgent = "Boost.Beast/313";

// Sets host as the TLS server name and as the name the server's certificate must be issued for. Returns
// false, with OpenSSL's error queue drained, when the TLS library refuses the name (empty, or longer than
// 255 bytes); the request must then stop before anything is sent.
bool PrepareTlsForHost(HttpsStream& stream, const char* host);

// Makes the connection send each write at once. The request follows the handshake's last message without
// waiting for an answer; held back until the server acknowledged that message, it could wait for the
// server's delayed acknowledgement. A socket that cannot be set sends as it would anyway.
void SendWithoutDelay(HttpsStream& stream);

// Fills request: version, method, target, "Host", "User-Agent", the body and its length field (POST always
// sends "Content-Length", also 0; a GET with an empty body sends none), then the extra fields in list order,
// each beside any field of the same name.
void PrepareRequest(boost::beast::http::request<boost::beast::http::string_body>& request, const char* host,
                    const char* target, int version, boost::beast::http::verb verb, const char* body,
                    std::size_t bodyLength, const HeaderFields& extraHeaders);
