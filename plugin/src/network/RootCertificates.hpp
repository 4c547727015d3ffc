#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <string>

// The built-in root store text: the 136 certificate blocks joined in store order. It begins with
// "# ACCVRAIZ1" and ends with the last certificate's END line, without a line feed.
std::string AssembleRootStoreText();

// Adds the built-in root store to context as its only trust source and switches on verification of the
// server's certificate chain. Reports a failure to add the store through ec.
void load_root_certificates(boost::asio::ssl::context& context, boost::system::error_code& ec);

// As above; throws boost::system::system_error carrying the error instead.
void load_root_certificates(boost::asio::ssl::context& context);
