/*
 * Keeps routes in the order they were added. For each request it scans them all, picking the best
 * match for path and method and collecting every method the path takes, for a 405.
 */
#include "standin/ServiceRouter.hpp"

#include <algorithm>
#include <exception>
#include <set>

namespace standin {

void ServiceRouter::Add(std::string method, std::string path, Handler handler) {
    routes_.push_back(Route{std::move(method), std::move(path), false, std::move(handler)});
}

void ServiceRouter::AddPrefix(std::string method, std::string prefix, Handler handler) {
    routes_.push_back(Route{std::move(method), std::move(prefix), true, std::move(handler)});
}

ServiceResponse ServiceRouter::Dispatch(const ServiceRequest& request) const {
    const Route* best = nullptr;
    std::set<std::string> allowed;
    // Exact routes rank above every prefix; among prefixes the longer one ranks higher.
    auto rank = [](const Route& route) { return route.prefix ? route.path.size() : std::string::npos; };
    for (const Route& route : routes_) {
        const bool matches = route.prefix ? request.path.starts_with(route.path) : request.path == route.path;
        if (!matches)
            continue;
        allowed.insert(route.method);
        // Because the comparison is strict, among routes of equal rank the one added first
        // answers; a second exact route for the same method and path is never reached.
        if (route.method == request.method && (best == nullptr || rank(route) > rank(*best)))
            best = &route;
    }
    if (best == nullptr && allowed.empty())
        return TextResponse(404, "Not Found\n", "no route");
    if (best == nullptr) {
        std::string allow;
        for (const std::string& method : allowed)
            allow += (allow.empty() ? "" : ", ") + method;
        ServiceResponse response = TextResponse(405, "Method Not Allowed\n", "allowed: " + allow);
        response.extraFields.emplace_back("Allow", allow);
        return response;
    }
    try {
        // For the prefix "/files/" and the path "/files/a.zip", rest is "a.zip"; for an exact
        // route, substr at the path's own size gives an empty rest.
        return best->handler(
            request,
            std::string_view(request.path).substr(best->prefix ? best->path.size() : request.path.size()));
    } catch (const std::exception& error) {
        return TextResponse(500, "Internal Server Error\n", error.what());
    } catch (...) {
        return TextResponse(500, "Internal Server Error\n", "unknown exception");
    }
}

} // namespace standin
