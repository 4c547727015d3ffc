#pragma once

#include "network/NetworkTimeLimits.hpp"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

// (name, value) pairs of header fields, in the order they go out or came in.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// Where a request that got no response stopped, so that a caller can tell the user whether the server was
// reached at all.
enum class HttpsFailure {
    None,        // a response came, whatever its status
    NotSent,     // the TLS library refused the host as server name: nothing was sent
    Unreachable, // the name lookup or the connection failed
    Handshake,   // no secure connection: the handshake failed or the server's certificate was not accepted
    Exchange,    // the request or the response broke off or ran out of time
};

// The outcome of HttpsRequest::Post. status is the HTTP status of the response; -1 when a network step
// failed (text then holds the step's failure text followed by the library's message); 0 when the TLS
// library refused the host as server name (text empty, nothing sent). failure says which.
struct HttpsPostResult {
    std::string text;
    std::int32_t status = 0;
    HttpsFailure failure = HttpsFailure::NotSent;
};

// The outcome of HttpsRequest::Download: as for Post, with text read back from the written file (unless the
// caller asked for the file alone) and the response's header fields as received. status -1 also when the
// file could not be opened.
struct HttpsDownloadResult {
    std::string text;
    std::int32_t status = 0;
    HeaderFields headers;
};

// What a download must bring and may bring. Beyond either it ends with status -1, and the file then holds
// at most maxBodyBytes of the body.
struct DownloadLimits {
    // At least minBytes (head and body) must arrive within every span of rateWindow.
    std::chrono::milliseconds rateWindow = networkTimeLimits::downloadRateWindow;
    std::uint64_t minBytes = networkTimeLimits::downloadMinBytes;
    // The most body bytes taken. A response whose Content-Length is larger fails before any of its body is
    // written; a body without one fails once it grows beyond.
    std::uint64_t maxBodyBytes = std::numeric_limits<std::uint64_t>::max();
};

// Whether HttpsRequest::Download reads the written file back into the result's text. A caller that only
// needs the file spares holding the whole body in memory.
enum class DownloadText { ReadBack, FileOnly };

// One blocking HTTPS request. Each Post or Download opens its own connection over TLS, verified against the
// built-in root store and the host name (or resuming a session that was, with the same host: see
// TlsClientContext.hpp), exchanges one request and one response on the calling thread and closes again. No
// redirect is followed and nothing is retried. Every network step is time-limited (see
// NetworkTimeLimits.hpp).
class HttpsRequest {
public:
    // port is the service for the name lookup ("443"); version is the HTTP version times ten (11).
    HttpsRequest(std::string host, std::string target, std::string port, std::int32_t version);

    // Appends one header field; fields go out in the order added, after the fields the client sets
    // itself. Nothing is replaced or merged: adding a name twice sends it twice.
    void AddHeader(std::string name, std::string value);

    // POSTs body and returns the response body (at most 8 MiB) with the status.
    HttpsPostResult Post(std::string body) const;

    // GETs the target into the file at destinationPath (bytes in the system code page; created, or
    // truncated when it exists), then returns the file's content (with DownloadText::ReadBack) with the
    // status and the response's header fields. The body streams to the file and is never held in memory
    // whole unless it is read back; `limits` bound its size and its pace (no size limit by default).
    HttpsDownloadResult Download(std::string destinationPath, DownloadText text = DownloadText::ReadBack,
                                 DownloadLimits limits = {}) const;

private:
    std::string host_;
    std::string target_;
    std::string port_;
    std::int32_t version_;
    HeaderFields headers_;
};
