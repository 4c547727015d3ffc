/*
 * Supplies the weak default, which looks up each host under its own name.
 */
#include "network/HostNameResolution.hpp"

__attribute__((weak)) std::string NameToResolve(const std::string& host) {
    return host;
}
