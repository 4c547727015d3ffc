#pragma once

#include "network/HttpsRequest.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the stand-in service's routes take and give: one request and its response.
namespace standin {

struct ServiceRequest {
    std::string method;
    std::string target; // as sent: the path and the query
    std::string path;   // the target before the first "?"
    std::string query;  // the target after the first "?"; empty when it has none
    HeaderFields headers;
    std::string body;
    // The request line and the header fields as they arrived, up to and including the empty line.
    std::string head;

    // The value of the first header field of that name (names compared ignoring case).
    std::optional<std::string> Header(std::string_view name) const;
};

// How a response goes out when it is not sent whole and at once: the ways of a server that misbehaves.
struct ResponseDelivery {
    // Sent as Content-Length in place of the body's own size.
    std::optional<std::uint64_t> declaredLength;
    // No Content-Length at all: the body ends where the connection does.
    bool omitLength = false;
    // Zero bytes sent after the body, made as they go out rather than held.
    std::uint64_t paddingBytes = 0;
    // The body goes out pieceBytes at a time, pieceInterval apart (the first piece after one interval).
    std::size_t pieceBytes = 0;
    std::chrono::milliseconds pieceInterval{0};
    // After this many bytes of the body (padding included) the connection is dropped, without TLS close.
    std::optional<std::uint64_t> closeAfterBodyBytes;
};

struct ServiceResponse {
    int status = 200;
    std::string contentType; // no Content-Type field when empty
    std::string body;
    HeaderFields extraFields;
    // Said in the server's log line after the status; never sent.
    std::string note;
    // Nothing: the response goes out whole, at once.
    std::optional<ResponseDelivery> delivery;
};

// A plain-text response in UTF-8.
ServiceResponse TextResponse(int status, std::string text, std::string note = {});

// "OK", "Not Found", ... for the statuses the service answers with; "Unknown" for others.
std::string_view ReasonPhrase(int status);

// The response as it goes out: status line, Content-Type (when set), Content-Length, "Connection: close",
// the extra fields in order, an empty line and the body. Every connection carries one exchange.
std::string SerializeResponse(const ServiceResponse& response);
// The same up to and including the empty line, with the given Content-Length (none when empty).
std::string SerializeResponseHead(const ServiceResponse& response, std::optional<std::uint64_t> contentLength);

bool EqualIgnoringCase(std::string_view left, std::string_view right);

} // namespace standin
