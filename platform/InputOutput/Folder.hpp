#pragma once

#include "InputOutput/FileSystem.hpp"

#include <functional>

namespace IO {

// A folder of the file system.
class Folder {
public:
    enum OnNotFound { Fail = 0, Create = 1 };

    // The base name the host gives new entries when the caller has none.
    static const GS::UniString DefaultBase;

    explicit Folder(const Location& location, OnNotFound onNotFound = Fail);

    GSErrCode GetStatus() const { return status_; }
    const Location& GetLocation() const { return location_; }

    // Visits the entries of this folder, one level, sorted by name. The callback gets the entry's name and
    // whether it is a folder.
    GSErrCode Enumerate(const std::function<void(const Name& name, bool isFolder)>& visit) const;

    // A name that no entry of this folder has: base + number + "." + extension, the first free number
    // from 1 on ("1.zip" for an empty base). No entry is created.
    GSErrCode GenerateUnusedName(const GS::UniString& base, const GS::UniString& extension, Name* result) const;
    Name GenerateUnusedName(const GS::UniString& base, const GS::UniString& extension) const;

    GSErrCode CreateFolder(const Name& name, int accessDenied = 2) const;
    // Renames an entry of this folder; both names must be plain names of this folder.
    GSErrCode Rename(const Name& oldName, const Name& newName, bool replace = true) const;
    GSErrCode Contains(const Name& name, bool* exists) const;

private:
    Location location_;
    GSErrCode status_ = NoError;
};

// True for a name that stays inside its folder: not empty, not "." or "..", no separator.
bool IsPlainName(const Name& name);

} // namespace IO
