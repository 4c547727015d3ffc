/*
 * Checks ServiceRouter, which picks a handler by path and method from exact routes and prefix
 * routes. No matching path gives 404 with the note "no route". A path that matches under other
 * methods gives 405 and lists them, and a handler that throws gives 500. A handler receives the
 * request and the part of the path after the route's prefix.
 */
#include "standin/ServiceRouter.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using standin::ServiceRequest;
using standin::ServiceResponse;
using standin::ServiceRouter;

namespace {

// A handler that names itself and the rest of the path it was given.
ServiceRouter::Handler Named(const std::string& name) {
    // Echoing the name and the rest lets each case tell which route ran and what remained of the
    // path.
    return [name](const ServiceRequest&, std::string_view rest) {
        return standin::TextResponse(200, name + ":" + std::string(rest));
    };
}

ServiceRequest Request(const std::string& method, const std::string& path) {
    ServiceRequest request;
    request.method = method;
    request.path = path;
    request.target = path;
    return request;
}

} // namespace

TEST(ServiceRouterTest, ChoosesTheRouteByPathAndMethod) {
    ServiceRouter router;
    router.AddPrefix("GET", "/api/", Named("api"));
    // The longer prefix beats "/api/", and the exact route beats the prefix that also covers its
    // path.
    router.AddPrefix("GET", "/api/textures/update/", Named("package"));
    router.Add("GET", "/api/textures/update/special", Named("special"));
    router.Add("POST", "/api/textures/validate", Named("validate"));

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;
        const char* note;
    };
    // The rest is empty for an exact route and for a path equal to the prefix. "/api" has no
    // trailing slash, so "/api/" does not cover it. A GET on the POST-only validate path falls
    // through to the GET prefix "/api/" rather than getting 405. Method names must match exactly,
    // so "get" gets 405.
    const Case cases[] = {
        {"GET", "/api/textures/update/ABC", 200, "package:ABC", ""},
        {"GET", "/api/textures/update/", 200, "package:", ""},
        {"GET", "/api/textures/update/special", 200, "special:", ""},
        {"GET", "/api/other", 200, "api:other", ""},
        {"POST", "/api/textures/validate", 200, "validate:", ""},
        {"GET", "/api/textures/validate", 200, "api:textures/validate", ""},
        {"GET", "/api", 404, "Not Found\n", "no route"},
        {"GET", "/", 404, "Not Found\n", "no route"},
        {"POST", "/api/textures/update/ABC", 405, "Method Not Allowed\n", "allowed: GET"},
        {"get", "/api/textures/update/ABC", 405, "Method Not Allowed\n", "allowed: GET"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const ServiceResponse response = router.Dispatch(Request(c.method, c.path));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
        EXPECT_EQ(response.note, c.note);
    }
}

TEST(ServiceRouterTest, AMethodNotAllowedNamesTheMethodsThatAre) {
    ServiceRouter router;
    router.Add("POST", "/api/projectdata", Named("post"));
    router.Add("PUT", "/api/projectdata", Named("put"));
    // Both methods registered for the path go into an Allow field, joined by a comma and a blank.
    const ServiceResponse response = router.Dispatch(Request("GET", "/api/projectdata"));
    EXPECT_EQ(response.status, 405);
    const HeaderFields expected = {{"Allow", "POST, PUT"}};
    EXPECT_EQ(response.extraFields, expected);
}

TEST(ServiceRouterTest, AHandlerThatThrowsGivesAnInternalErrorWithTheReasonInTheNote) {
    ServiceRouter router;
    // The what() text of a std::exception becomes the note, while the body stays generic; anything
    // else thrown gives the note "unknown exception".
    router.Add("GET", "/fails", [](const ServiceRequest&, std::string_view) -> ServiceResponse {
        throw std::runtime_error("the catalogue is gone");
    });
    router.Add("GET", "/fails-oddly",
               [](const ServiceRequest&, std::string_view) -> ServiceResponse { throw 42; });
    const ServiceResponse response = router.Dispatch(Request("GET", "/fails"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "Internal Server Error\n");
    EXPECT_EQ(response.note, "the catalogue is gone");
    EXPECT_EQ(router.Dispatch(Request("GET", "/fails-oddly")).note, "unknown exception");
}

TEST(ServiceRouterTest, AnEmptyRouterFindsNothing) {
    // A default-built router has no routes, so even "/" is a 404.
    EXPECT_EQ(ServiceRouter().Dispatch(Request("GET", "/")).status, 404);
}
