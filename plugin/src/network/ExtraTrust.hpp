#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

// The one seam through which a TLS context may trust anything beyond the built-in root store.
//
// The add-on itself defines this as a weak function that adds nothing, so the module a user installs
// trusts the built-in roots alone and no file or setting can change that. Only a program that links an
// object file with a strong definition replaces it: the test programs do, through the addon_testing
// library (testing/TestRootCertificates.hpp), to trust roots that the tests generate.
void AddExtraTrust(boost::asio::ssl::context& context, boost::system::error_code& ec);
