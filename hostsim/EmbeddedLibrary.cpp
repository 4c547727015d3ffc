#include "hostsim/EmbeddedLibrary.hpp"

#include "HostInterface/HostErrors.hpp"
#include "InputOutput/FileSystem.hpp"
#include "hostsim/BatchRecord.hpp"
#include "hostsim/LibraryFiles.hpp"
#include "plugin/testing/TestPausePoint.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

// True when `path` is `root` or lies below it; both are absolute and normalised.
bool IsWithin(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

// The end of a saved part's folder name: the host writes nothing inside such a folder beside its places.
constexpr const char* PartFolderEnd = ".libpart";

// A name shown in a report line: bytes that are no text shown as "?".
std::string Shown(const std::string& name) {
    std::string shown;
    for (const char c : name)
        shown += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return "\"" + shown + "\"";
}

// How the settling of a batch's record went.
struct RecordOutcome {
    bool settled = false; // the batch is undone (or had nothing to undo) and its record gone
    std::string refusal;  // why the record is not trusted; then nothing of it was touched
};

// Settles the record `recordName` of writer `writer` in the folder (its descriptor), whose lock `record`
// holds: a record this host does not trust is left as it is; a record cut while it was written stands for
// a batch that renamed nothing yet; the batch of a whole record is undone. The record goes when nothing of
// its batch is left to undo.
RecordOutcome SettleRecord(int folder, const std::string& recordName, long writer, const Descriptor& record) {
    const batch::Reading reading = batch::ReadRecord(record);
    if (reading.kind == batch::Reading::Kind::Refused)
        return RecordOutcome{false, reading.reason};
    if (reading.kind == batch::Reading::Kind::Whole && !batch::UndoBatch(folder, writer, reading.entries))
        return RecordOutcome{};
    const bool gone = ::unlinkat(folder, recordName.c_str(), 0) == 0 || errno == ENOENT;
    ::fsync(folder);
    return RecordOutcome{gone, {}};
}

bool WriteRecord(const fs::path& record, const std::string& text) {
    Descriptor out(::open(record.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    return WriteFlushed(out, [&](const ChunkWriter& write) { return write(text); }) && out.Close();
}

// The entries of the folder (its descriptor): each name, and whether it is a folder (a link to one is not).
struct FolderEntry {
    std::string name;
    bool folder = false;
};
std::vector<FolderEntry> ListFolder(int folder) {
    std::vector<FolderEntry> entries;
    const int listed = ::dup(folder);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return entries;
    }
    ::rewinddir(listing);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder =
                ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        entries.push_back(FolderEntry{name, isFolder});
    }
    ::closedir(listing);
    return entries;
}

} // namespace

EmbeddedLibrary::EmbeddedLibrary(fs::path root) : root_(fs::weakly_canonical(fs::absolute(root))) {
    fs::create_directories(root_);
    SettleUnfinishedWrites();
}

std::string EmbeddedLibrary::HiddenName(const std::string& name, long writer, const char* suffix) {
    return "." + name + "." + std::to_string(writer) + suffix;
}

std::optional<EmbeddedLibrary::Hidden> EmbeddedLibrary::ParseHiddenName(const std::string& name) {
    for (const std::string_view suffix : {AddingSuffix, KeptSuffix, BatchSuffix, UnfinishedFolderSuffix}) {
        if (name.size() < 2 || name.front() != '.' || !name.ends_with(suffix))
            continue;
        const std::string rest = name.substr(0, name.size() - suffix.size());
        const std::size_t dot = rest.rfind('.');
        if (dot == std::string::npos || dot <= 1 || dot + 1 == rest.size() || rest.size() - dot > 19 ||
            !std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(dot) + 1, rest.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const long writer = std::strtol(rest.c_str() + dot + 1, nullptr, 10);
        if (writer <= 0)
            return std::nullopt;
        return Hidden{rest.substr(1, dot - 1), writer, std::string(suffix)};
    }
    return std::nullopt;
}

void EmbeddedLibrary::SettleUnfinishedWrites() {
    const Descriptor root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.IsOpen())
        SettleFolder(root.Get(), "");
}

void EmbeddedLibrary::SettleFolder(int folder, const std::string& relative) {
    const auto shownPath = [&](const std::string& name) { return Shown(relative + name); };
    const std::vector<FolderEntry> entries = ListFolder(folder);
    std::vector<std::pair<std::string, Hidden>> hiddenEntries;
    for (const FolderEntry& entry : entries)
        if (std::optional<Hidden> hidden = ParseHiddenName(entry.name))
            hiddenEntries.emplace_back(entry.name, std::move(*hidden));

    // First the batches: one whose writer lives, whose record is not trusted, or that cannot be undone now
    // keeps its files.
    std::set<long> writers;
    std::set<long> keeping;
    for (const auto& [name, hidden] : hiddenEntries)
        if (hidden.suffix != UnfinishedFolderSuffix)
            writers.insert(hidden.writer);
    for (const long writer : writers) {
        const std::string recordName = HiddenName(BatchRecordName, writer, BatchSuffix);
        Descriptor lock;
        const WriterLock state = TryWriterLockAt(folder, recordName, lock);
        const int openError = errno;
        if (state == WriterLock::Missing)
            continue;
        keeping.insert(writer);
        const std::string told = "The library's start left the batch record " + shownPath(recordName) +
                                 " as it is and undid nothing of it: ";
        if (state == WriterLock::Foreign) {
            startNotes_.push_back(told + "it is not a regular file.");
        } else if (state == WriterLock::Unreadable) {
            startNotes_.push_back(told + "it cannot be opened (" + std::strerror(openError) + ").");
        } else if (state == WriterLock::NoLocks) {
            startNotes_.push_back(told + "the file system offers no locks, so whether its writer still works "
                                         "cannot be told.");
        } else if (state == WriterLock::Held) {
            const RecordOutcome outcome = SettleRecord(folder, recordName, writer, lock);
            if (outcome.settled)
                keeping.erase(writer);
            else if (!outcome.refusal.empty())
                startNotes_.push_back(told + outcome.refusal + ".");
            else
                startNotes_.push_back("The library's start could not undo the cut batch of " +
                                      shownPath(recordName) +
                                      ": the files it names may stay mixed, old and new, until a later start "
                                      "undoes it.");
        }
    }
    for (const auto& [name, hidden] : hiddenEntries) {
        if (hidden.suffix == BatchSuffix)
            continue;
        if (hidden.suffix != UnfinishedFolderSuffix) {
            if (!keeping.contains(hidden.writer))
                ::unlinkat(folder, name.c_str(), 0);
            continue;
        }
        Descriptor lock;
        const WriterLock state = TryWriterLockAt(folder, name, lock);
        if (state == WriterLock::Foreign)
            startNotes_.push_back("The library's start left " + shownPath(name) +
                                  " as it is: it is not a part's folder.");
        if (state != WriterLock::Held)
            continue;
        const std::string asideEnd = std::string(PartFolderEnd) + AsideMark;
        const std::string place = hidden.name.substr(0, hidden.name.size() - std::strlen(AsideMark));
        struct stat info {};
        if (hidden.name.ends_with(asideEnd) &&
            ::fstatat(folder, place.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
            ::renameat(folder, name.c_str(), folder, place.c_str());
        else
            RemoveEntryAt(folder, name);
        ::fsync(folder);
    }

    // The host writes beside its places in the library's own folders only, never inside hidden entries or
    // saved parts.
    for (const FolderEntry& entry : entries) {
        if (!entry.folder || entry.name.starts_with(".") || entry.name.ends_with(PartFolderEnd))
            continue;
        const Descriptor inner(
            ::openat(folder, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.IsOpen())
            SettleFolder(inner.Get(), relative + entry.name + "/");
    }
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

    if (files.GetSize() > batch::MaxFiles)
        return HostErr_BadParameter;
    const Descriptor folderDescriptor(
        ::open(target->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folderDescriptor.IsOpen())
        return IO::IOFailure;

    // The batch's record, held from before its first copy to after its last file kept aside went, tells
    // another host's start that these hidden files are a living writer's. Where the file system offers no
    // locks, no batch is written: a start could not tell it from an ended writer's.
    Descriptor recordLock;
    const std::optional<long> writer = MakeHeldEntry(
        [&](long number) { return *target / HiddenName(BatchRecordName, number, BatchSuffix); }, false,
        [&](const fs::path& stale, const Descriptor& staleLock) {
            const std::optional<Hidden> hidden = ParseHiddenName(stale.filename().string());
            return hidden &&
                   SettleRecord(folderDescriptor.Get(), stale.filename().string(), hidden->writer, staleLock)
                       .settled;
        },
        recordLock);
    if (!writer)
        return IO::IOFailure;
    const fs::path record = *target / HiddenName(BatchRecordName, *writer, BatchSuffix);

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
        fs::remove(record, ec);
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
        const fs::path copy = *target / HiddenName(source.filename().string(), *writer, AddingSuffix);
        // The same name twice in one call: the later file is the one that lands.
        if (std::none_of(landings.begin(), landings.end(),
                         [&](const Landing& landing) { return landing.copy == copy; }))
            landings.push_back(Landing{copy, destination, {}});
        if (!CopyFlushedFile(source, copy))
            return giveUp(IO::IOFailure);
    }
    zvtest::StopIfAskedAt("host: files copied beside their places");
    // The files that stand in the places are kept under hidden names (a second link, or a copy where the
    // file system has no links) before the first is replaced, so that the batch can be undone whole.
    std::vector<batch::Entry> entries;
    for (Landing& landing : landings) {
        const std::string name = landing.destination.filename().string();
        const std::optional<FileIdentity> copy =
            RegularFileAt(folderDescriptor.Get(), landing.copy.filename().string());
        if (!copy)
            return giveUp(IO::IOFailure);
        batch::Entry entry{name, false, *copy, {}};
        if (fs::symlink_status(landing.destination, ec).type() == fs::file_type::regular) {
            landing.kept = *target / HiddenName(name, *writer, KeptSuffix);
            fs::remove(landing.kept, ec);
            if (::link(landing.destination.c_str(), landing.kept.c_str()) != 0 &&
                !CopyFlushedFile(landing.destination, landing.kept))
                return giveUp(IO::IOFailure);
            const std::optional<FileIdentity> kept =
                RegularFileAt(folderDescriptor.Get(), landing.kept.filename().string());
            if (!kept)
                return giveUp(IO::IOFailure);
            entry.replaces = true;
            entry.kept = *kept;
        }
        entries.push_back(std::move(entry));
    }
    if (!WriteRecord(record, batch::RecordText(entries)))
        return giveUp(IO::IOFailure);
    SyncFolder(*target);
    zvtest::StopIfAskedAt("host: batch recorded");
    for (const Landing& landing : landings) {
        fs::rename(landing.copy, landing.destination, ec);
        // A batch that cannot be undone now keeps its record and what it needs, for the next start.
        if (ec) {
            if (batch::UndoBatch(folderDescriptor.Get(), *writer, entries)) {
                ::unlinkat(folderDescriptor.Get(), record.filename().c_str(), 0);
                ::fsync(folderDescriptor.Get());
            }
            return IO::IOFailure;
        }
        zvtest::StopIfAskedAt("host: file renamed into its place");
    }
    SyncFolder(*target);
    fs::remove(record, ec);
    SyncFolder(*target);
    zvtest::StopIfAskedAt("host: batch record removed");
    for (const Landing& landing : landings) {
        if (!landing.kept.empty())
            fs::remove(landing.kept, ec);
        copied_.push_back(landing.destination);
    }
    return NoError;
}

} // namespace hostsim
