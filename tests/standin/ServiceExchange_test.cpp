/*
 * Checks how a ServiceResponse is written out as bytes, and how a ServiceRequest looks up a
 * header. SerializeResponse writes the status line with its reason phrase, then Content-Type if
 * one is set, Content-Length and Connection: close. The extra fields follow in order, then an
 * empty line and the body, while the note stays out of the output.
 */
#include "standin/ServiceExchange.hpp"

#include <gtest/gtest.h>

using standin::ServiceRequest;
using standin::ServiceResponse;

TEST(ServiceExchangeTest, AResponseGoesOutWithItsLengthAndClosesTheConnection) {
    ServiceResponse response;
    response.status = 200;
    response.contentType = "application/zip";
    // The length-6 constructor keeps the embedded zero byte; built from a C string, the text would
    // stop at it. Content-Length: 6 shows the length is taken from the string's size.
    response.body = std::string("PK\x03\x04\0z", 6);
    response.extraFields = {{"Content-Disposition", "attachment; filename=\"a.zip\""}, {"X-Two", "2"}};
    // The note is for the log only; the expected bytes show it never reaches the wire.
    response.note = "never sent";
    const std::string expected = "HTTP/1.1 200 OK\r\n"
                                 "Content-Type: application/zip\r\n"
                                 "Content-Length: 6\r\n"
                                 "Connection: close\r\n"
                                 "Content-Disposition: attachment; filename=\"a.zip\"\r\n"
                                 "X-Two: 2\r\n"
                                 "\r\n";
    EXPECT_EQ(standin::SerializeResponse(response), expected + std::string("PK\x03\x04\0z", 6));
}

TEST(ServiceExchangeTest, AResponseWithoutContentTypeOrBodyHasOnlyItsLength) {
    // An unset contentType leaves out the Content-Type line, and an empty body still gets
    // Content-Length: 0.
    ServiceResponse response;
    response.status = 404;
    EXPECT_EQ(standin::SerializeResponse(response), "HTTP/1.1 404 Not Found\r\n"
                                                    "Content-Length: 0\r\n"
                                                    "Connection: close\r\n"
                                                    "\r\n");
}

TEST(ServiceExchangeTest, ATextResponseIsPlainUtf8) {
    // TextResponse marks the body as UTF-8 plain text. "Bad Request\n" is 11 characters plus the
    // newline, hence Content-Length: 12.
    const ServiceResponse response = standin::TextResponse(400, "Bad Request\n", "why");
    EXPECT_EQ(standin::SerializeResponse(response), "HTTP/1.1 400 Bad Request\r\n"
                                                    "Content-Type: text/plain; charset=utf-8\r\n"
                                                    "Content-Length: 12\r\n"
                                                    "Connection: close\r\n"
                                                    "\r\n"
                                                    "Bad Request\n");
    EXPECT_EQ(response.note, "why");
}

TEST(ServiceExchangeTest, ReasonPhrasesOfTheStatusesTheServiceUses) {
    // 413 uses the phrase "Content Too Large". A status with no phrase of its own, such as 299,
    // gets "Unknown".
    const std::pair<int, const char*> cases[] = {
        {200, "OK"},
        {400, "Bad Request"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {413, "Content Too Large"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {505, "HTTP Version Not Supported"},
        {299, "Unknown"},
    };
    for (const auto& [status, phrase] : cases)
        EXPECT_EQ(standin::ReasonPhrase(status), phrase) << status;
}

TEST(ServiceExchangeTest, AHeaderIsFoundIgnoringTheCaseOfItsName) {
    ServiceRequest request;
    // When two fields differ only in the case of their names, the lookup returns the one that came
    // first.
    request.headers = {{"Content-Type", "application/json"}, {"X-Twice", "first"}, {"x-twice", "second"}};
    EXPECT_EQ(request.Header("content-type"), "application/json");
    EXPECT_EQ(request.Header("X-TWICE"), "first");
    EXPECT_EQ(request.Header("Content-Length"), std::nullopt);
}
