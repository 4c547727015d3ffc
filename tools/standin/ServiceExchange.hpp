#pragma once

#include "network/HttpsRequest.hpp"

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

struct ServiceResponse {
    int status = 200;
    std::string contentType; // no Content-Type field when empty
    std::string body;
    HeaderFields extraFields;
    // Said in the server's log line after the status; never sent.
    std::string note;
};

// A plain-text response in UTF-8.
ServiceResponse TextResponse(int status, std::string text, std::string note = {});

// "OK", "Not Found", ... for the statuses the service answers with; "Unknown" for others.
std::string_view ReasonPhrase(int status);

// The response as it goes out: status line, Content-Type (when set), Content-Length, "Connection: close",
// the extra fields in order, an empty line and the body. Every connection carries one exchange.
std::string SerializeResponse(const ServiceResponse& response);

bool EqualIgnoringCase(std::string_view left, std::string_view right);

} // namespace standin
