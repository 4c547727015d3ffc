#pragma once

#include <string>

// The name a request looks up for `host`: the host itself. The request's server name and the check of the
// server's certificate always use `host`; only the address lookup may differ.
//
// The add-on defines this as a weak function that answers `host` unchanged, so the module a user installs
// asks the system's resolver for the real name. Only a program that links an object file with a strong
// definition replaces it: the test builds do, through the addon_testing library
// (testing/TestHostAddresses.hpp), so that the maker's host names reach the stand-in services on a loopback
// address, as the simulated host's browser maps them too.
std::string NameToResolve(const std::string& host);
