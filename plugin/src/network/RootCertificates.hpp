#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/system/error_code.hpp>

#include <string>

// The built-in root store text: the 136 certificate blocks joined in store order. It begins with
// "# ACCVRAIZ1" and ends with the last certificate's END line, without a line feed.
std::string AssembleRootStoreText();

// Makes the built-in root store the context's only trust source and switches on verification of the
// server's certificate chain. Reports a failure to read the store through ec.
//
// The store is a constant: it is parsed once per process, on first use, into one certificate store that
// every context shares and that nothing changes afterwards, so that setting up a context costs no parsing.
// A context that trusts more than the built-in roots (the test seam of ExtraTrust.hpp) gets another store
// holding the same certificates and the extra ones, shared in the same way by the contexts that ask for
// the same extra trust; the built-in store stays as it is. Safe to call on several threads at once.
void load_root_certificates(boost::asio::ssl::context& context, boost::system::error_code& ec);

// As above; throws boost::system::system_error carrying the error instead.
void load_root_certificates(boost::asio::ssl::context& context);
