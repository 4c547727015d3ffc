#include "hostsim/EmbeddedLibrary.hpp"

#include "HostInterface/HostErrors.hpp"
#include "InputOutput/FileSystem.hpp"
#include "plugin/testing/TestPausePoint.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

// Copies the file's bytes to `copy` (replacing a copy an earlier, killed host left there) and flushes them
// to disk; false when any step fails, with nothing left at `copy`.
bool CopyWhole(const fs::path& source, const fs::path& copy) {
    std::error_code ec;
    fs::remove(copy, ec);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool whole = in >= 0 && out >= 0;
    std::vector<char> buffer(1 << 16);
    while (whole) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        for (ssize_t done = 0; whole && done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            whole = put > 0;
            done += put > 0 ? put : 0;
        }
    }
    whole = whole && ::fsync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        whole = false;
    if (!whole && out >= 0)
        fs::remove(copy, ec);
    return whole;
}

// True when `path` is `root` or lies below it; both are absolute and normalised.
bool IsWithin(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

} // namespace

EmbeddedLibrary::EmbeddedLibrary(fs::path root) : root_(fs::weakly_canonical(fs::absolute(root))) {
    fs::create_directories(root_);
    RemoveUnfinishedWrites();
}

std::string EmbeddedLibrary::HiddenName(const std::string& name, const char* suffix) {
    return "." + name + "." + std::to_string(::getpid()) + suffix;
}

std::optional<long> EmbeddedLibrary::WriterOf(const std::string& name) {
    for (const std::string_view suffix : {AddingSuffix, KeptSuffix, UnfinishedFolderSuffix}) {
        if (name.size() < 2 || name.front() != '.' || !name.ends_with(suffix))
            continue;
        const std::string rest = name.substr(0, name.size() - suffix.size());
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size() ||
            !std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dot) + 1, rest.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str() + dot + 1, &end, 10);
        return pid > 0 && *end == '\0' ? std::optional<long>(pid) : std::nullopt;
    }
    return std::nullopt;
}

void EmbeddedLibrary::RemoveUnfinishedWrites() const {
    std::error_code ec;
    std::vector<fs::path> unfinished;
    for (auto entry = fs::recursive_directory_iterator(root_, ec);
         !ec && entry != fs::recursive_directory_iterator(); entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        // Another host may be writing into the same library: only what processes that have ended left
        // is removed.
        if (const std::optional<long> writer = WriterOf(name);
            writer && ::kill(static_cast<pid_t>(*writer), 0) != 0 && errno == ESRCH)
            unfinished.push_back(entry->path());
        // The host writes beside its places in the library's own folders only, never inside hidden
        // entries or saved parts.
        if (name.starts_with(".") || name.ends_with(".libpart"))
            entry.disable_recursion_pending();
    }
    for (const fs::path& path : unfinished)
        fs::remove_all(path, ec);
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

    // Every file is checked and copied to a hidden name beside its place first; only when all of them are
    // there whole do they take their places, so that a full disk or a refused folder replaces nothing.
    struct Landing {
        fs::path copy;
        fs::path destination;
        fs::path kept; // the file that stood at the destination, kept under a hidden name; empty if none
    };
    std::vector<Landing> landings;
    const auto giveUp = [&](GSErrCode error) {
        for (const Landing& landing : landings) {
            fs::remove(landing.copy, ec);
            if (!landing.kept.empty())
                fs::remove(landing.kept, ec);
        }
        return error;
    };
    for (const IO::Location& file : files) {
        const fs::path source = file.ToPath();
        if (!source.has_filename() || fs::symlink_status(source, ec).type() != fs::file_type::regular)
            return giveUp(HostErr_NotFound);
        const fs::path destination = *target / source.filename();
        const auto existing = fs::symlink_status(destination, ec).type();
        if ((existing != fs::file_type::not_found && existing != fs::file_type::regular) ||
            (existing == fs::file_type::regular && !overwrite))
            return giveUp(HostErr_AlreadyExists);
        const fs::path copy = *target / HiddenName(source.filename().string(), AddingSuffix);
        // The same name twice in one call: the later file is the one that lands.
        if (std::none_of(landings.begin(), landings.end(),
                         [&](const Landing& landing) { return landing.copy == copy; }))
            landings.push_back(Landing{copy, destination, {}});
        if (!CopyWhole(source, copy))
            return giveUp(IO::IOFailure);
    }
    zvtest::StopIfAskedAt("host: files copied beside their places");
    // The files that stand in the places are kept under hidden names (a second link, or a copy where the
    // file system has no links) before the first is replaced, so that a rename failing half-way can put
    // back those replaced before it: the folder takes all of the files or none.
    for (Landing& landing : landings) {
        if (fs::symlink_status(landing.destination, ec).type() != fs::file_type::regular)
            continue;
        landing.kept = *target / HiddenName(landing.destination.filename().string(), KeptSuffix);
        fs::remove(landing.kept, ec);
        if (::link(landing.destination.c_str(), landing.kept.c_str()) != 0 &&
            !CopyWhole(landing.destination, landing.kept))
            return giveUp(IO::IOFailure);
    }
    for (std::size_t i = 0; i < landings.size(); ++i) {
        fs::rename(landings[i].copy, landings[i].destination, ec);
        if (!ec)
            continue;
        for (std::size_t j = 0; j < i; ++j) {
            Landing& landed = landings[j];
            std::error_code undo;
            if (landed.kept.empty()) {
                fs::remove(landed.destination, undo);
            } else {
                fs::rename(landed.kept, landed.destination, undo);
                // A file that cannot be put back stays under its hidden name rather than be lost.
                if (undo)
                    landed.kept.clear();
            }
        }
        return giveUp(IO::IOFailure);
    }
    for (const Landing& landing : landings) {
        if (!landing.kept.empty())
            fs::remove(landing.kept, ec);
        copied_.push_back(landing.destination);
    }
    return NoError;
}

} // namespace hostsim
