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
// The store is a constant that every context shares. On its first use the blocks are decoded and each
// root's subject name read; a root itself is parsed only when a handshake asks for the issuer of that name
// (once per process), and only then does it enter the store, so that the first request does not wait for
// all 136 to be parsed when it needs one. The store never holds anything but the built-in roots. A context
// that trusts more than the built-in roots (the test seam of ExtraTrust.hpp) gets another store that finds
// the same roots the same way and holds the extra ones, shared in the same way by the contexts that ask for
// the same extra trust; the built-in store stays as it is. Safe to call on several threads at once.
void load_root_certificates(boost::asio::ssl::context& context, boost::system::error_code& ec);

// As above; throws boost::system::system_error carrying the error instead.
void load_root_certificates(boost::asio::ssl::context& context);

// Reads the built-in roots' names now, unless done already (the first context does it otherwise). Whatever
// keeps TLS contexts in a static of its own calls this before it first makes that static: statics end in
// the reverse order of their making, and the roots must outlive every store that looks them up.
void ReadBuiltInRootsFirst();
