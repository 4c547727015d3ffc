#pragma once

#include <string>

// The one seam through which a TLS context may trust anything beyond the built-in root store.
//
// Gives PEM certificates that a context set up now trusts besides the built-in roots, or an empty text. The
// add-on itself defines this as a weak function that gives nothing, so the module a user installs trusts
// the built-in roots alone and no file or setting can change that. Only a program that links an object file
// with a strong definition replaces it: the test programs do, through the addon_testing library
// (testing/TestRootCertificates.hpp), to trust roots that the tests generate.
std::string ExtraTrustedCertificates();
