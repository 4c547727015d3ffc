#pragma once

#include "network/HttpsRequest.hpp"

#include "json/JsonFunctions.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Definitions.hpp"
#include "GSRoot/HashTable.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/URI.hpp"

#include <string>

// The outcome of RestClient::Post: the HTTP status (or -1 / 0 as HttpsRequest::Post gives them) and the
// response body parsed as T. Callers judge by status and ignore the reply otherwise.
template <typename T>
struct RestResult {
    Int32 status = 0;
    T reply;
    // Where the request stopped when no response came (status -1 or 0).
    HttpsFailure failure = HttpsFailure::NotSent;

    T getReply() const { return reply; }
};

namespace restClientParsing {

// A reply model comes from a JSON object; any other text gives the default model.
template <typename T>
struct ReplyParser {
    static T Parse(const std::string& text) { return zorvane::json::FromJsonString<T>(text); }
};

// A list of reply models comes from a JSON array, one item per element; any other text gives an empty list.
template <typename Item>
struct ReplyParser<GS::Array<Item>> {
    static GS::Array<Item> Parse(const std::string& text) { return zorvane::json::ParseArray<Item>(text); }
};

} // namespace restClientParsing

// Sends JSON to the maker's services and parses their answers. The request always goes over TLS to port 443
// with HTTP/1.1, whatever scheme or port the address names; it blocks the calling thread until the
// exchange has ended (within the HTTPS client's time limits).
class RestClient {
public:
    // Extra header fields, sent in the table's order after the client's own and before "Content-Type".
    GS::HashTable<GS::UniString, GS::UniString> headers;

    // POSTs body (as "application/json") to address and parses the response text as T, whatever the status.
    // Exceptions of setting up TLS pass through to the caller.
    template <typename T>
    RestResult<T> Post(const IO::URI::URI& address, const GS::UniString& body) const;
};

template <typename T>
RestResult<T> RestClient::Post(const IO::URI::URI& address, const GS::UniString& body) const {
    HttpsRequest request(address.GetHost().ToCStr(GS::CC_System), address.GetPathAndQuery().ToCStr(GS::CC_System),
                         "443", 11);
    headers.Enumerate([&request](const GS::UniString& name, const GS::UniString& value) {
        request.AddHeader(name.ToCStr(GS::CC_System), value.ToCStr(GS::CC_System));
    });
    request.AddHeader("Content-Type", "application/json");

    const HttpsPostResult response = request.Post(body.ToCStr(GS::CC_System));
    return RestResult<T>{response.status, restClientParsing::ReplyParser<T>::Parse(response.text),
                         response.failure};
}
