/*
 * Checks an HTTP/1.x request head and splits it into method, target, path, query, header fields
 * and body length, refusing at the first departure from the form with the status to answer. Lines
 * are taken one at a time from the part before the first empty line. The request line is checked
 * piece by piece, then each field line, with Content-Length and Transfer-Encoding acted on as they
 * pass.
 */
#include "standin/RequestHead.hpp"

#include "standin/ServiceExchange.hpp"

#include <optional>

namespace standin {
namespace {

bool IsTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Besides letters and digits, these are the only characters a token may hold; separators such
    // as ":", "/" and blanks are refused.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsTokenChar(c))
            return false;
    return true;
}

// Visible characters of US-ASCII and the bytes of other encodings; no blanks, no controls.
bool IsTargetChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // 0x20 is the blank, so blanks and every control below it are refused, as is DEL, while bytes
    // from 0x80 up pass.
    return byte > 0x20 && byte != 0x7F;
}

bool IsFieldValueChar(char c) {
    // Blanks and tabs are allowed inside a value; its ends have already been trimmed by the
    // caller.
    return c == '\t' || IsTargetChar(c) || c == ' ';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::size_t> ReadDecimal(std::string_view text) {
    // 18 digits stay below the largest std::size_t, so no overflow check is needed.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

RequestHeadError Refuse(int status, std::string reason) {
    return RequestHeadError{status, std::move(reason)};
}

} // namespace

std::variant<RequestHead, RequestHeadError> ParseRequestHead(std::string_view head) {
    const std::size_t end = head.find("\r\n\r\n");
    if (end == std::string_view::npos)
        return Refuse(400, "the head does not end in an empty line");
    // Keeping the last field line's CRLF means every line in rest ends in CRLF, so nextLine always
    // finds one; the empty line and anything after it drop out. For "GET / HTTP/1.1\r\n\r\n", end
    // is 14 and rest is "GET / HTTP/1.1\r\n".
    std::string_view rest = head.substr(0, end + 2);

    auto nextLine = [&rest]() {
        const std::size_t at = rest.find("\r\n");
        const std::string_view line = rest.substr(0, at);
        rest.remove_prefix(at + 2);
        return line;
    };

    const std::string_view requestLine = nextLine();
    // Lines were split only at CRLF, so a lone CR or LF is still inside the line.
    if (requestLine.find_first_of("\r\n") != std::string_view::npos)
        return Refuse(400, "a line break without a carriage return");
    const std::size_t firstBlank = requestLine.find(' ');
    const std::size_t lastBlank = requestLine.rfind(' ');
    // With a single blank, the first and last blank are the same. A target holding blanks ends up
    // between the first and last blank, as in "GET /a b HTTP/1.1" giving "/a b", and is refused by
    // the character check below.
    if (firstBlank == std::string_view::npos || firstBlank == lastBlank)
        return Refuse(400, "the request line is not METHOD TARGET VERSION");

    RequestHead result;
    const std::string_view method = requestLine.substr(0, firstBlank);
    const std::string_view target = requestLine.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    const std::string_view version = requestLine.substr(lastBlank + 1);
    if (!IsToken(method))
        return Refuse(400, "the method is not a token");
    if (target.empty() || target.front() != '/')
        return Refuse(400, "the target is not a path");
    for (char c : target)
        if (!IsTargetChar(c))
            return Refuse(400, "the target holds a blank or a control character");
    // "HTTP/2.0" gives 505 with "2.0" as the reason; "FTP/1.1" gives 400.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        if (version.starts_with("HTTP/"))
            return Refuse(505, "HTTP version " + std::string(version.substr(5)));
        return Refuse(400, "the request line has no HTTP version");
    }
    result.method = method;
    result.target = target;
    const std::size_t question = target.find('?');
    // Without "?", substr(0, npos) keeps the whole target and the query stays empty; "/x?a=1"
    // gives path "/x" and query "a=1".
    result.path = target.substr(0, question);
    if (question != std::string_view::npos)
        result.query = target.substr(question + 1);

    std::optional<std::size_t> contentLength;
    while (!rest.empty()) {
        const std::string_view line = nextLine();
        // No line here is empty, because the first empty line was cut off above, so front() always
        // has a character.
        if (line.front() == ' ' || line.front() == '\t')
            return Refuse(400, "a folded header line");
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return Refuse(400, "a header line without a colon");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = TrimBlanks(line.substr(colon + 1));
        if (!IsToken(name))
            return Refuse(400, "a header name that is not a token");
        for (char c : value)
            if (!IsFieldValueChar(c))
                return Refuse(400, "a control character in the value of " + std::string(name));
        if (EqualIgnoringCase(name, "Transfer-Encoding"))
            return Refuse(501, "Transfer-Encoding is not read");
        if (EqualIgnoringCase(name, "Content-Length")) {
            const std::optional<std::size_t> length = ReadDecimal(value);
            if (!length)
                return Refuse(400, "a Content-Length that is not a decimal number");
            // Repeated equal values are accepted, and each field is still kept in the headers.
            if (contentLength && *contentLength != *length)
                return Refuse(400, "two different Content-Length values");
            contentLength = length;
        }
        result.headers.emplace_back(name, value);
    }
    // A head without Content-Length means a body of zero bytes.
    result.contentLength = contentLength.value_or(0);
    return result;
}

} // namespace standin
