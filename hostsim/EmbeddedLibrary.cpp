#include "hostsim/EmbeddedLibrary.hpp"

#include "HostInterface/HostErrors.hpp"
#include "InputOutput/FileSystem.hpp"
#include "hostsim/LibraryFiles.hpp"
#include "plugin/testing/TestPausePoint.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

// True when `path` is `root` or lies below it; both are absolute and normalised.
bool IsWithin(const fs::path& path, const fs::path& root) {
    return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// One file of a batch: its name in the folder and whether it replaces a file (kept aside meanwhile).
struct BatchEntry {
    std::string name;
    bool replaces = false;
};

// The record of a batch: a line per file, "r" (it replaces a file) or "n", the byte length of its name and
// the name, and "end" last, so that a record cut while it was written is told from a whole one.
std::string RecordText(const std::vector<BatchEntry>& entries) {
    std::string text;
    for (const BatchEntry& entry : entries)
        text += std::string(entry.replaces ? "r " : "n ") + std::to_string(entry.name.size()) + " " +
                entry.name + "\n";
    return text + "end\n";
}

// The files of a whole record; nothing for a record that is not whole.
std::optional<std::vector<BatchEntry>> ReadRecord(const fs::path& record) {
    std::ifstream in(record, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::vector<BatchEntry> entries;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, std::string::npos, "end\n") == 0)
            return entries;
        if (text.size() - at < 4 || (text[at] != 'r' && text[at] != 'n') || text[at + 1] != ' ')
            return std::nullopt;
        const std::size_t blank = text.find(' ', at + 2);
        if (blank == std::string::npos || blank == at + 2 || blank - at > 8)
            return std::nullopt;
        const std::string digits = text.substr(at + 2, blank - at - 2);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const std::size_t length = std::stoul(digits);
        if (text.size() - blank - 1 < length + 1 || text[blank + 1 + length] != '\n')
            return std::nullopt;
        entries.push_back(BatchEntry{text.substr(blank + 1, length), text[at] == 'r'});
        at = blank + 2 + length;
    }
    return std::nullopt;
}

// Undoes the batch of writer `writer` whose record lies in the folder, whole: a file still under its
// hidden copy's name never took its place (the copy goes, with the file kept aside for it); a file that
// took its place makes way for the one kept aside for it, or goes when it replaced none. A record that is
// not whole was cut before the first rename, so there is nothing to undo. True when the folder is as it was
// before the batch; then the record is gone. Otherwise the record and what it still needs stay, for the next
// try; whoever calls holds the record's lock.
bool UndoBatch(const fs::path& folder, const fs::path& record, long writer) {
    std::error_code ec;
    bool undone = true;
    if (const std::optional<std::vector<BatchEntry>> entries = ReadRecord(record)) {
        for (const BatchEntry& entry : *entries) {
            const fs::path place = folder / entry.name;
            const fs::path copy =
                folder / EmbeddedLibrary::HiddenName(entry.name, writer, EmbeddedLibrary::AddingSuffix);
            const fs::path kept =
                folder / EmbeddedLibrary::HiddenName(entry.name, writer, EmbeddedLibrary::KeptSuffix);
            if (Exists(copy)) {
                fs::remove(copy, ec);
                if (entry.replaces)
                    fs::remove(kept, ec);
            } else if (entry.replaces) {
                // Without the file kept aside it is back in its place already.
                if (Exists(kept)) {
                    fs::rename(kept, place, ec);
                    undone = undone && !ec;
                }
            } else {
                fs::remove(place, ec);
                undone = undone && !ec;
            }
        }
    }
    if (!undone)
        return false;
    SyncFolder(folder);
    fs::remove(record, ec);
    SyncFolder(folder);
    return !ec;
}

bool WriteRecord(const fs::path& record, const std::string& text) {
    Descriptor out(::open(record.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW));
    return WriteFlushed(out, [&](const ChunkWriter& write) { return write(text); }) && out.Close();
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

void EmbeddedLibrary::SettleUnfinishedWrites() const {
    std::error_code ec;
    // The hidden entries of writers, folder by folder.
    std::map<fs::path, std::vector<std::pair<fs::path, Hidden>>> byFolder;
    for (auto entry = fs::recursive_directory_iterator(root_, ec);
         !ec && entry != fs::recursive_directory_iterator(); entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (std::optional<Hidden> hidden = ParseHiddenName(name))
            byFolder[entry->path().parent_path()].emplace_back(entry->path(), std::move(*hidden));
        // The host writes beside its places in the library's own folders only, never inside hidden
        // entries or saved parts.
        if (name.starts_with(".") || name.ends_with(".libpart"))
            entry.disable_recursion_pending();
    }
    for (const auto& [folder, entries] : byFolder) {
        // First the batches: one whose writer lives, or that cannot be undone now, keeps its files.
        std::set<long> keeping;
        std::set<long> writers;
        for (const auto& [path, hidden] : entries)
            if (hidden.suffix != UnfinishedFolderSuffix)
                writers.insert(hidden.writer);
        for (const long writer : writers) {
            const fs::path record = folder / HiddenName(BatchRecordName, writer, BatchSuffix);
            Descriptor lock;
            const WriterLock state = TryWriterLock(record, lock);
            if (state == WriterLock::Busy ||
                (state == WriterLock::Held && !UndoBatch(folder, record, writer)))
                keeping.insert(writer);
        }
        for (const auto& [path, hidden] : entries) {
            if (hidden.suffix == BatchSuffix)
                continue;
            if (hidden.suffix != UnfinishedFolderSuffix) {
                if (!keeping.contains(hidden.writer))
                    fs::remove(path, ec);
                continue;
            }
            Descriptor lock;
            if (TryWriterLock(path, lock) != WriterLock::Held)
                continue;
            const std::string asideEnd = std::string(".libpart") + AsideMark;
            if (hidden.name.ends_with(asideEnd))
                SettleAside(path,
                            folder / hidden.name.substr(0, hidden.name.size() - std::strlen(AsideMark)));
            else
                fs::remove_all(path, ec);
        }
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

    // The batch's record, held from before its first copy to after its last file kept aside went, tells
    // another host's start that these hidden files are a living writer's.
    Descriptor recordLock;
    const std::optional<long> writer = MakeHeldEntry(
        [&](long number) { return *target / HiddenName(BatchRecordName, number, BatchSuffix); }, false,
        [&](const fs::path& stale) {
            const std::optional<Hidden> hidden = ParseHiddenName(stale.filename().string());
            return hidden && UndoBatch(*target, stale, hidden->writer);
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
    std::vector<BatchEntry> entries;
    for (Landing& landing : landings) {
        const std::string name = landing.destination.filename().string();
        if (fs::symlink_status(landing.destination, ec).type() == fs::file_type::regular) {
            landing.kept = *target / HiddenName(name, *writer, KeptSuffix);
            fs::remove(landing.kept, ec);
            if (::link(landing.destination.c_str(), landing.kept.c_str()) != 0 &&
                !CopyFlushedFile(landing.destination, landing.kept))
                return giveUp(IO::IOFailure);
        }
        entries.push_back(BatchEntry{name, !landing.kept.empty()});
    }
    if (!WriteRecord(record, RecordText(entries)))
        return giveUp(IO::IOFailure);
    SyncFolder(*target);
    zvtest::StopIfAskedAt("host: batch recorded");
    for (const Landing& landing : landings) {
        fs::rename(landing.copy, landing.destination, ec);
        // A batch that cannot be undone now keeps its record and what it needs, for the next start.
        if (ec) {
            UndoBatch(*target, record, *writer);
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
