#pragma once

#include "GSRoot/UniString.hpp"

namespace IO {
namespace URI {

// An address split into its parts: "scheme://user@host:port/path?query#fragment". Only the parts a caller
// asks for are kept; nothing is decoded.
class URI {
public:
    URI() = default;
    explicit URI(const GS::UniString& text);

    const GS::UniString& GetScheme() const { return scheme_; }
    // The host without port and without user information; empty when the address has none.
    const GS::UniString& GetHost() const { return host_; }
    const GS::UniString& GetPort() const { return port_; }
    // Path and query as they stand, "/" when the address has no path.
    GS::UniString GetPathAndQuery() const;

private:
    GS::UniString scheme_;
    GS::UniString host_;
    GS::UniString port_;
    GS::UniString path_;
    GS::UniString query_;
};

} // namespace URI
} // namespace IO
