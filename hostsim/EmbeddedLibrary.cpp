#include "hostsim/EmbeddedLibrary.hpp"

#include "HostInterface/HostErrors.hpp"
#include "InputOutput/FileSystem.hpp"

#include <algorithm>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

// True when `path` is `root` or lies below it; both are absolute and normalised.
bool IsWithin(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

} // namespace

EmbeddedLibrary::EmbeddedLibrary(fs::path root) : root_(fs::weakly_canonical(fs::absolute(root))) {
    fs::create_directories(root_);
}

std::optional<fs::path> EmbeddedLibrary::Inside(const IO::Location& location, bool allowRoot) const {
    if (location.IsEmpty())
        return std::nullopt;
    const fs::path lexical = fs::absolute(location.ToPath()).lexically_normal();
    if (!IsWithin(lexical, root_))
        return std::nullopt;
    // Symbolic links inside the library must not lead out of it: the existing part of the path is resolved.
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(lexical, ec);
    if (ec || !IsWithin(resolved, root_))
        return std::nullopt;
    if (!allowRoot && resolved == root_)
        return std::nullopt;
    return resolved;
}

std::optional<std::string> EmbeddedLibrary::RelativePath(const IO::Location& location) const {
    const auto inside = Inside(location, true);
    if (!inside)
        return std::nullopt;
    return inside->lexically_relative(root_).generic_string();
}

GSErrCode EmbeddedLibrary::MakeFolder(const IO::Location& folder) const {
    const auto target = Inside(folder, false);
    if (!target)
        return HostErr_OutsideLibrary;
    std::error_code ec;
    if (!fs::is_directory(target->parent_path(), ec))
        return HostErr_NotFound;
    const auto status = fs::symlink_status(*target, ec);
    if (status.type() == fs::file_type::directory)
        return NoError;
    if (status.type() != fs::file_type::not_found)
        return HostErr_AlreadyExists;
    fs::create_directory(*target, ec);
    return ec ? IO::IOFailure : NoError;
}

GSErrCode EmbeddedLibrary::AddFiles(const IO::Location& folder, const GS::Array<IO::Location>& files,
                                    bool overwrite) const {
    const auto target = Inside(folder, true);
    if (!target)
        return HostErr_OutsideLibrary;
    std::error_code ec;
    if (fs::symlink_status(*target, ec).type() != fs::file_type::directory)
        return HostErr_NotFound;
    GSErrCode result = NoError;
    for (const IO::Location& file : files) {
        const fs::path source = file.ToPath();
        GSErrCode error = NoError;
        if (!source.has_filename() || fs::symlink_status(source, ec).type() != fs::file_type::regular) {
            error = HostErr_NotFound;
        } else {
            const fs::path destination = *target / source.filename();
            const auto existing = fs::symlink_status(destination, ec).type();
            if (existing != fs::file_type::not_found && existing != fs::file_type::regular)
                error = HostErr_AlreadyExists;
            else if (existing == fs::file_type::regular && !overwrite)
                error = HostErr_AlreadyExists;
            else if (!fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec) || ec)
                error = IO::IOFailure;
            else
                copied_.push_back(destination);
        }
        if (result == NoError)
            result = error;
    }
    return result;
}

} // namespace hostsim
