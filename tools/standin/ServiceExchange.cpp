/*
 * Compares field names without regard to case, finds a request's field, builds plain-text
 * responses and writes a response out as HTTP/1.1 bytes. The head can also be written alone, for
 * responses whose body goes out another way.
 */
#include "standin/ServiceExchange.hpp"

#include <algorithm>
#include <cctype>

namespace standin {

bool EqualIgnoringCase(std::string_view left, std::string_view right) {
    return std::ranges::equal(
        left, right, [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

std::optional<std::string> ServiceRequest::Header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers)
        if (EqualIgnoringCase(fieldName, name))
            return value;
    return std::nullopt;
}

ServiceResponse TextResponse(int status, std::string text, std::string note) {
    ServiceResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = std::move(text);
    response.note = std::move(note);
    return response;
}

std::string_view ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

std::string SerializeResponseHead(const ServiceResponse& response, std::optional<std::uint64_t> contentLength) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " ";
    out += ReasonPhrase(response.status);
    out += "\r\n";
    if (!response.contentType.empty())
        out += "Content-Type: " + response.contentType + "\r\n";
    if (contentLength.has_value())
        out += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    // Every response closes its connection. The extra fields come after the fixed ones and cannot
    // replace them.
    out += "Connection: close\r\n";
    for (const auto& [name, value] : response.extraFields)
        out += name + ": " + value + "\r\n";
    out += "\r\n";
    return out;
}

std::string SerializeResponse(const ServiceResponse& response) {
    // Here Content-Length is always the body's real size.
    return SerializeResponseHead(response, response.body.size()) + response.body;
}

} // namespace standin
