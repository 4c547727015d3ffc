#pragma once

#include "network/HttpsRequest.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

// Reading the head of an HTTP/1.x request: the request line and the header fields, up to the empty line.
namespace standin {

struct RequestHead {
    std::string method;
    std::string target;
    std::string path;
    std::string query;
    HeaderFields headers;
    std::size_t contentLength = 0;
};

// Why a head cannot be served: the status to answer with and a short reason for the log.
struct RequestHeadError {
    int status = 400;
    std::string reason;
};

// Reads a head: lines ending in CRLF, the request line "METHOD TARGET HTTP/1.x", then "name: value" fields,
// then an empty line (whatever follows it is not looked at). The target must be a path starting with "/"
// without blanks or control characters. Refuses with 400 whatever does not follow that form (folded field
// lines, a Content-Length that is not a decimal number or that is given twice with different values), with
// 505 an HTTP version other than 1.0 and 1.1, and with 501 a Transfer-Encoding, which the service does not
// read.
std::variant<RequestHead, RequestHeadError> ParseRequestHead(std::string_view head);

} // namespace standin
