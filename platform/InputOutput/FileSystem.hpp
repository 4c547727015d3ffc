#pragma once

#include "InputOutput/Location.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace IO {

// Result of a query for something that does not exist.
constexpr GSErrCode FileNotFound = static_cast<GSErrCode>(0x81010303u);
constexpr GSErrCode AccessDenied = static_cast<GSErrCode>(0x81010304u);
constexpr GSErrCode AlreadyExists = static_cast<GSErrCode>(0x81010305u);
constexpr GSErrCode IOFailure = static_cast<GSErrCode>(0x81010306u);
constexpr GSErrCode SpecialLocationUnavailable = static_cast<GSErrCode>(0x81010307u);

// The host's file-system object over the real file system.
class FileSystem {
public:
    enum Type { Nothing = 0, File = 1, Folder = 2, Other = 3 };

    // Numbered special folders.
    enum SpecialLocation { UserSettings = 9, Temporary = 12, AlternativeTemporary = 13 };

    // 0 and the entry's type, or FileNotFound, or another error code.
    GSErrCode GetType(const Location& location, Type* type) const;
    GSErrCode CreateFolder(const Location& location, int accessDenied = 2) const;
    // Creates an empty plain file; fails when something exists there already.
    GSErrCode CreateFile(const Location& location) const;
    // Deletes a file, or a folder with its contents.
    GSErrCode Delete(const Location& location, int dataSafety = 0, int accessDenied = 2) const;
    GSErrCode GetSpecialLocation(int id, Location* location) const;

    // The host sets where its special folders are; an empty root makes one unavailable. Until the host
    // sets them they lie under the user's configuration and temporary folders.
    void SetSpecialLocationRoot(int id, const std::optional<std::filesystem::path>& root);

private:
    mutable std::mutex mutex_;
    std::unordered_map<int, std::optional<std::filesystem::path>> roots_;
};

extern FileSystem fileSystem;

} // namespace IO
