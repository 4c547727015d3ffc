/*
 * Redirects host lookups in test builds: NameToResolve reads the rules from the environment and
 * TestHostAddress walks them in order, returning the first matching rule's address, where Matches
 * compares case-insensitively in ASCII and lets a leading "*." stand for a suffix.
 */
#include "testing/TestHostAddresses.hpp"

#include "network/HostNameResolution.hpp"

#include <cstdlib>
#include <string_view>

namespace zvtest {

namespace {

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool Matches(std::string_view name, std::string_view host) {
    if (name.size() > 2 && name.substr(0, 2) == "*.") {
        // For "*.example.com" the suffix is ".example.com": "a.example.com" matches, while
        // "example.com" does not, as the host must be longer than the suffix.
        const std::string_view suffix = name.substr(1);
        return host.size() > suffix.size() &&
               EqualIgnoringCase(host.substr(host.size() - suffix.size()), suffix);
    }
    return EqualIgnoringCase(name, host);
}

} // namespace

std::optional<std::string> TestHostAddress(const std::string& rules, const std::string& host) {
    std::string_view rest = rules;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view rule = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const auto equals = rule.find('=');
        // Rules lacking '=', or with an empty name or address, are skipped rather than ending the
        // walk.
        if (equals == std::string_view::npos || equals == 0 || equals + 1 == rule.size())
            continue;
        if (Matches(rule.substr(0, equals), host))
            return std::string(rule.substr(equals + 1));
    }
    return std::nullopt;
}

} // namespace zvtest

// Replaces the add-on's definition, which looks up every name as it is.
std::string NameToResolve(const std::string& host) {
    const char* rules = std::getenv(zvtest::testHostAddressesVariable);
    if (rules == nullptr)
        return host;
    return zvtest::TestHostAddress(rules, host).value_or(host);
}
