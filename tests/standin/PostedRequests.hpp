#pragma once

#include "standin/ServiceExchange.hpp"

#include <string>
#include <utility>

// What the tests of the maker's JSON services send them: a POST as the server hands it over, and the
// table row of one request and its answer.
namespace standintest {

// The "Authorization" value the maker gave the add-on.
inline constexpr const char* makerCredentials = "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg=";

// A POST to path with these header fields and body; its head is written as it would have arrived.
inline standin::ServiceRequest PostRequest(const std::string& path, HeaderFields headers, std::string body) {
    standin::ServiceRequest request;
    request.method = "POST";
    request.target = request.path = path;
    request.head = "POST " + path + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers)
        request.head += name + ": " + value + "\r\n";
    request.head += "\r\n";
    request.headers = std::move(headers);
    request.body = std::move(body);
    return request;
}

struct AnswerCase {
    std::string name;
    std::string body;
    std::string authorization;
    int status;
    std::string answer;
};

} // namespace standintest
