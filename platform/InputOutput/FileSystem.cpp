/*
 * Backs the one global fileSystem with std::filesystem, mapping its answers onto the IO error
 * codes. Special folders come from roots the host sets under a mutex. An id never set falls back
 * to DefaultRoot, and GetSpecialLocation makes the folder before handing it out.
 */
#include "InputOutput/FileSystem.hpp"

#include <cstdlib>
#include <fstream>

namespace IO {

FileSystem fileSystem;

namespace {

// User settings prefer a non-empty XDG_CONFIG_HOME, then HOME/.config, then a settings folder in
// the temporary directory. An unknown id gives an empty path, which makes it unavailable.
std::filesystem::path DefaultRoot(int id) {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    switch (id) {
    case FileSystem::UserSettings:
        if (config != nullptr && *config != '\0')
            return config;
        return home != nullptr ? std::filesystem::path(home) / ".config" : temp / "settings";
    case FileSystem::Temporary:
        return temp / "zorvane-tmp";
    case FileSystem::AlternativeTemporary:
        return temp / "zorvane-tmp-alt";
    default:
        return {};
    }
}

} // namespace

GSErrCode FileSystem::GetType(const Location& location, Type* type) const {
    std::error_code ec;
    // A symbolic link is not followed, so it reports Other. A missing entry sets an error code
    // too, which is why not_found is let through.
    const auto status = std::filesystem::symlink_status(location.ToPath(), ec);
    if (ec && status.type() != std::filesystem::file_type::not_found)
        return IOFailure;
    Type result = Nothing;
    switch (status.type()) {
    case std::filesystem::file_type::not_found:
        return FileNotFound;
    case std::filesystem::file_type::regular:
        result = File;
        break;
    case std::filesystem::file_type::directory:
        result = Folder;
        break;
    default:
        result = Other;
        break;
    }
    if (type != nullptr)
        *type = result;
    return NoError;
}

GSErrCode FileSystem::CreateFolder(const Location& location, int) const {
    std::error_code ec;
    if (!std::filesystem::create_directory(location.ToPath(), ec))
        return ec ? IOFailure : AlreadyExists;
    return NoError;
}

GSErrCode FileSystem::CreateFile(const Location& location) const {
    Type type = Nothing;
    // Any answer but FileNotFound counts as existing, an IOFailure from the query included.
    if (GetType(location, &type) != FileNotFound)
        return AlreadyExists;
    std::ofstream file(location.ToPath(), std::ios::binary);
    return file ? NoError : IOFailure;
}

GSErrCode FileSystem::Delete(const Location& location, int, int) const {
    std::error_code ec;
    // A missing entry removes nothing and is no error.
    std::filesystem::remove_all(location.ToPath(), ec);
    return ec ? IOFailure : NoError;
}

GSErrCode FileSystem::GetSpecialLocation(int id, Location* location) const {
    if (location == nullptr)
        return Error;
    std::optional<std::filesystem::path> root;
    {
        std::lock_guard lock(mutex_);
        auto found = roots_.find(id);
        root = found != roots_.end() ? found->second : std::optional(DefaultRoot(id));
    }
    if (!root || root->empty())
        return SpecialLocationUnavailable;
    std::error_code ec;
    std::filesystem::create_directories(*root, ec);
    if (!std::filesystem::is_directory(*root, ec))
        return SpecialLocationUnavailable;
    *location = Location(*root);
    return NoError;
}

void FileSystem::SetSpecialLocationRoot(int id, const std::optional<std::filesystem::path>& root) {
    std::lock_guard lock(mutex_);
    // A reset root is stored as an empty path, so the id stays unavailable instead of falling back
    // to its default.
    roots_[id] = root.value_or(std::filesystem::path());
}

} // namespace IO
