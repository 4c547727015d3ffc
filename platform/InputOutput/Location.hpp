#pragma once

#include "GSRoot/UniString.hpp"

#include <filesystem>

namespace IO {

// One component of a location: a file or folder name.
class Name {
public:
    Name() = default;
    Name(const GS::UniString& text) : text_(text) {}
    Name(const char* text) : text_(text) {}

    // The part after the last "."; empty when there is no "." (a leading "." starts no extension).
    GS::UniString GetExtension() const;
    // The name without its extension and the "." before it.
    GS::UniString GetBase() const;
    const GS::UniString& ToString() const { return text_; }
    bool IsEmpty() const { return text_.IsEmpty(); }
    bool operator==(const Name& other) const = default;

private:
    GS::UniString text_;
};

// A location in the file system, kept as a native path.
class Location {
public:
    Location() = default;
    explicit Location(const std::filesystem::path& path) : path_(path) {}
    explicit Location(const GS::UniString& path) : path_(path.ToCStr(GS::CC_System)) {}

    // Appends one component. The name is taken as one component even when it holds separators, which the
    // callers that handle names from outside must refuse first.
    Location& AppendToLocal(const Name& name);
    GSErrCode DeleteLastLocalName();
    GSErrCode GetLastLocalName(Name* name) const;
    Name GetLastLocalName() const;

    // The native path.
    GS::UniString ToDisplayText() const;
    const std::filesystem::path& ToPath() const { return path_; }
    bool IsEmpty() const { return path_.empty(); }

    bool operator==(const Location& other) const { return path_ == other.path_; }

private:
    std::filesystem::path path_;
};

} // namespace IO
