#pragma once

#include "standin/ServiceExchange.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Which handler answers a request, by method and path. Each of the service's parts (texture packages, and
// later validation, project data...) adds its routes before the server starts; the server only dispatches.
class ServiceRouter {
public:
    // rest is what follows the route's path in the request's path: empty for an exact route.
    using Handler = std::function<ServiceResponse(const ServiceRequest& request, std::string_view rest)>;

    // Answers requests with this method for exactly this path.
    void Add(std::string method, std::string path, Handler handler);
    // Answers requests with this method for every path that starts with prefix.
    void AddPrefix(std::string method, std::string prefix, Handler handler);

    // The response of the route for the request's path and method. An exact route comes before a prefix
    // route, a longer prefix before a shorter one. A path that no route takes gives 404; a path that
    // routes take, but none with this method, gives 405 with an "Allow" field. A handler that throws gives
    // 500, with the exception's text in the note.
    ServiceResponse Dispatch(const ServiceRequest& request) const;

private:
    struct Route {
        std::string method;
        std::string path;
        bool prefix = false;
        Handler handler;
    };
    std::vector<Route> routes_;
};

} // namespace standin
