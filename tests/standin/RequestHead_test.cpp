/*
 * Checks ParseRequestHead, which turns the text of a request head into either a RequestHead or a
 * RequestHeadError holding an HTTP status and a reason. The accepted heads fix how the target
 * splits into path and query at the "?", how field values are trimmed and kept in arrival order
 * with their names' case, and how Content-Length is read. The refused heads give one case per rule
 * of form, each with the status and the exact reason it must yield.
 */
#include "standin/RequestHead.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

using standin::ParseRequestHead;
using standin::RequestHead;
using standin::RequestHeadError;

TEST(RequestHeadTest, ReadsTheRequestLineTheFieldsAndTheContentLength) {
    // The declared length is 12 while the text after the empty line is 11 bytes, so the expected
    // 12 shows the length comes from the header and not from what follows the head.
    const auto parsed = ParseRequestHead("POST /api/textures/validate?lang=nl-BE&x=1 HTTP/1.1\r\n"
                                         "Host: localhost\r\n"
                                         "Content-Type:application/json \r\n"
                                         "content-length: 12\r\n"
                                         "X-Empty:\r\n"
                                         "\r\n"
                                         "{\"a\": true}");
    ASSERT_TRUE(std::holds_alternative<RequestHead>(parsed));
    const RequestHead& head = std::get<RequestHead>(parsed);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/api/textures/validate?lang=nl-BE&x=1");
    EXPECT_EQ(head.path, "/api/textures/validate");
    EXPECT_EQ(head.query, "lang=nl-BE&x=1");
    EXPECT_EQ(head.contentLength, 12u);
    // Blanks around a value are dropped, so "application/json " becomes "application/json" and no
    // space is needed after the colon. An empty value stays an empty string, and names keep the
    // case they arrived in.
    const HeaderFields expected = {{"Host", "localhost"},
                                   {"Content-Type", "application/json"},
                                   {"content-length", "12"},
                                   {"X-Empty", ""}};
    EXPECT_EQ(head.headers, expected);
}

TEST(RequestHeadTest, AHeadWithoutQueryOrBodyHasEmptyOnes) {
    // HTTP/1.0 is accepted as well as 1.1. Without a "?" the query is empty, and without a
    // Content-Length field the length is 0.
    const auto parsed = ParseRequestHead("GET /api/textures/update/abc HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<RequestHead>(parsed));
    const RequestHead& head = std::get<RequestHead>(parsed);
    EXPECT_EQ(head.path, "/api/textures/update/abc");
    EXPECT_EQ(head.query, "");
    EXPECT_EQ(head.contentLength, 0u);
    EXPECT_TRUE(head.headers.empty());
}

TEST(RequestHeadTest, ARepeatedContentLengthOfTheSameValueIsAccepted) {
    // A repeat with the same value is harmless; a repeat with a different value is refused with
    // 400.
    const auto parsed = ParseRequestHead("POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n");
    ASSERT_TRUE(std::holds_alternative<RequestHead>(parsed));
    EXPECT_EQ(std::get<RequestHead>(parsed).contentLength, 3u);
}

TEST(RequestHeadTest, RefusesWhatDoesNotFollowTheForm) {
    struct Case {
        std::string head;
        int status;
        std::string reason;
    };
    // A well-formed HTTP version other than 1.x gives 505, while a version without the "HTTP/"
    // form gives 400. Transfer-Encoding gives 501 because only Content-Length bodies are read. A
    // double blank leaves an empty target, so it counts as "not a path". A Content-Length with a
    // sign, with an exponent, or of nineteen digits all fail with the same reason.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n", 400, "the head does not end in an empty line"},
        {"\r\n\r\n", 400, "the request line is not METHOD TARGET VERSION"},
        {"GARBAGE\r\n\r\n", 400, "the request line is not METHOD TARGET VERSION"},
        {"GET /\r\n\r\n", 400, "the request line is not METHOD TARGET VERSION"},
        {"GET / HTTP/1.1\nHost: x\r\n\r\n", 400, "a line break without a carriage return"},
        {"G(T / HTTP/1.1\r\n\r\n", 400, "the method is not a token"},
        {"GET http://localhost/ HTTP/1.1\r\n\r\n", 400, "the target is not a path"},
        {"GET  / HTTP/1.1\r\n\r\n", 400, "the target is not a path"},
        {"GET /a b HTTP/1.1\r\n\r\n", 400, "the target holds a blank or a control character"},
        {std::string("GET /a\x01 HTTP/1.1\r\n\r\n"), 400, "the target holds a blank or a control character"},
        {"GET / HTTP/2.0\r\n\r\n", 505, "HTTP version 2.0"},
        {"GET / SPDY/3\r\n\r\n", 400, "the request line has no HTTP version"},
        {"GET / HTTP/1.1\r\n Folded: x\r\n\r\n", 400, "a folded header line"},
        {"GET / HTTP/1.1\r\nNo colon here\r\n\r\n", 400, "a header line without a colon"},
        {"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400, "a header name that is not a token"},
        {"GET / HTTP/1.1\r\n: x\r\n\r\n", 400, "a header name that is not a token"},
        {std::string("GET / HTTP/1.1\r\nX-Bell: a\x07z\r\n\r\n"), 400,
         "a control character in the value of X-Bell"},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501, "Transfer-Encoding is not read"},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400,
         "a Content-Length that is not a decimal number"},
        {"POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400,
         "a Content-Length that is not a decimal number"},
        {"POST / HTTP/1.1\r\nContent-Length: 1234567890123456789\r\n\r\n", 400,
         "a Content-Length that is not a decimal number"},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", 400,
         "two different Content-Length values"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE prints the offending head with any failure, since every case runs in one
        // test.
        SCOPED_TRACE(c.head);
        const auto parsed = ParseRequestHead(c.head);
        ASSERT_TRUE(std::holds_alternative<RequestHeadError>(parsed));
        EXPECT_EQ(std::get<RequestHeadError>(parsed).status, c.status);
        EXPECT_EQ(std::get<RequestHeadError>(parsed).reason, c.reason);
    }
}
