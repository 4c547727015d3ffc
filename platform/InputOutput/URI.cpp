/*
 * Splits an address into scheme, host, port, path and query without decoding anything. The
 * constructor trims the text and drops the fragment. It then takes the scheme and the authority,
 * which runs up to the first '/' or '?'. It strips user information and splits host from port.
 * GetPathAndQuery joins path and query back together.
 */
#include "InputOutput/URI.hpp"

namespace IO::URI {

URI::URI(const GS::UniString& input) {
    GS::UniString rest = input.Trimmed();
    // Cut first, so a '/', '?' or '@' after '#' never counts.
    const USize fragment = rest.FindFirst("#");
    if (fragment != GS::UniString::MaxUSize)
        rest = rest.GetPrefix(fragment);

    const USize schemeEnd = rest.FindFirst("://");
    if (schemeEnd != GS::UniString::MaxUSize) {
        scheme_ = rest.GetPrefix(schemeEnd);
        rest = rest.GetSubstring(schemeEnd + 3, rest.GetLength());
    } else if (rest.BeginsWith("//")) {
        // A text starting with "//" has an authority but no scheme, and scheme_ stays empty.
        rest = rest.GetSubstring(2, rest.GetLength());
    } else {
        // No authority: the whole text is path and query.
        const USize query = rest.FindFirst("?");
        path_ = query == GS::UniString::MaxUSize ? rest : rest.GetPrefix(query);
        query_ = query == GS::UniString::MaxUSize ? GS::UniString() : rest.GetSubstring(query, rest.GetLength());
        return;
    }

    USize authorityEnd = rest.GetLength();
    for (USize i = 0; i < rest.GetLength(); ++i) {
        // Example: "user@host:8080/a?b" ends its authority at the '/' at index 14, giving
        // "user@host:8080" and "/a?b".
        if (rest[i] == U'/' || rest[i] == U'?') {
            authorityEnd = i;
            break;
        }
    }
    GS::UniString authority = rest.GetPrefix(authorityEnd);
    const GS::UniString pathAndQuery = rest.GetSubstring(authorityEnd, rest.GetLength());

    // The last '@' is used, so "user@host:8080" becomes "host:8080" even if the user part held
    // '@'.
    const USize at = authority.FindLast("@");
    if (at != GS::UniString::MaxUSize)
        authority = authority.GetSubstring(at + 1, authority.GetLength());
    if (authority.BeginsWith("[")) {
        const USize close = authority.FindFirst("]");
        // For "[::1]:80" close is 4, so the host is "::1" and the port "80"; without ']' the whole
        // authority is the host, bracket included.
        host_ = close == GS::UniString::MaxUSize ? authority : authority.GetSubstring(1, close - 1);
        if (close != GS::UniString::MaxUSize && close + 1 < authority.GetLength() && authority[close + 1] == U':')
            port_ = authority.GetSubstring(close + 2, authority.GetLength());
    } else {
        const USize colon = authority.FindFirst(":");
        host_ = colon == GS::UniString::MaxUSize ? authority : authority.GetPrefix(colon);
        if (colon != GS::UniString::MaxUSize)
            port_ = authority.GetSubstring(colon + 1, authority.GetLength());
    }

    const USize query = pathAndQuery.FindFirst("?");
    path_ = query == GS::UniString::MaxUSize ? pathAndQuery : pathAndQuery.GetPrefix(query);
    // query_ keeps its leading '?': "/a?b" gives path "/a" and query "?b".
    query_ = query == GS::UniString::MaxUSize ? GS::UniString() : pathAndQuery.GetSubstring(query, pathAndQuery.GetLength());
}

GS::UniString URI::GetPathAndQuery() const {
    GS::UniString result = path_.IsEmpty() ? GS::UniString("/") : path_;
    return result + query_;
}

} // namespace IO::URI
