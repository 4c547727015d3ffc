/*
 * Unpacks a ZIP archive with libzip into a destination folder so that no entry lands outside it.
 * ExtractZipArchive refuses the whole archive when its entry count or declared sizes pass the
 * limits. It then takes each entry in turn: SplitEntryPath splits the name, links are rejected,
 * OpenFolders opens the folder chain one name at a time with openat, and WriteEntry streams the
 * data while counting bytes against the entry's declared size and a running total. Unsafe entries
 * are skipped and remembered, and any other failure ends the unpacking at once. CountArchiveFiles
 * applies the same name and link tests without writing anything.
 */
#include "import/ZipExtraction.hpp"

#include "services/FileDescriptor.hpp"

#include <zip.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace veltrano::services {

namespace {

constexpr std::size_t ReadChunk = 64 * 1024;

// Owns the zip_t from zip_open and discards it on scope exit, so every early return closes the
// archive; copying is deleted so it is closed once.
class Archive {
public:
    explicit Archive(zip_t* archive) : archive_(archive) {}
    ~Archive() {
        if (archive_ != nullptr)
            zip_discard(archive_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    zip_t* Get() const { return archive_; }

private:
    zip_t* archive_;
};

// Owns one opened entry and closes it with zip_fclose on scope exit, including when WriteEntry
// stops midway.
class EntryReader {
public:
    explicit EntryReader(zip_file_t* file) : file_(file) {}
    ~EntryReader() {
        if (file_ != nullptr)
            zip_fclose(file_);
    }
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;
    zip_file_t* Get() const { return file_; }

private:
    zip_file_t* file_;
};

// An entry's path split into its folder names and its file name (empty for a folder entry), or nothing
// when the path could lead outside the destination.
struct EntryPath {
    // The path parts before the last, in order: "a/b/c.jpg" gives {"a", "b"} and fileName "c.jpg".
    std::vector<std::string> folders;
    std::string fileName;
};

// True for a text that starts with a letter and a colon, such as "C:x"; SplitEntryPath applies it
// to the whole entry name.
bool IsDriveForm(const std::string& part) {
    return part.size() >= 2 && part[1] == ':' &&
           ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// For example, "tex/a.jpg" gives folders {"tex"} and file "a.jpg", and "tex/" gives folders
// {"tex"} with no file. "a//b", "./a", "x/../y" and "/a" give nothing.
std::optional<EntryPath> SplitEntryPath(const std::string& name) {
    // Backslashes are separators where the archive may have been made; an absolute path or a drive names a
    // place of its own.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || IsDriveForm(name))
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The part after the last slash is always pushed, so a trailing slash leaves a final empty
    // part.
    while (true) {
        const std::size_t slash = name.find('/', start);
        parts.push_back(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    EntryPath path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const bool last = i + 1 == parts.size();
        if (part == "." || part == "..")
            return std::nullopt;
        if (part.empty()) {
            if (last)
                continue; // "folder/" names a folder
            return std::nullopt;
        }
        if (last)
            path.fileName = part;
        else
            path.folders.push_back(part);
    }
    if (path.folders.empty() && path.fileName.empty())
        return std::nullopt;
    return path;
}

bool IsSymbolicLink(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
        return true; // unknown is not safe
    // A Unix-made entry keeps its mode bits in the upper 16 bits of its external attributes;
    // entries from other systems are never taken as links.
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    return system == ZIP_OPSYS_UNIX && S_ISLNK(mode);
}

// Why an entry could not be opened in `folder`: a symbolic link in the way makes the entry unsafe, anything
// else is a write failure.
int OpenFailure(int folder, const std::string& name) {
    struct stat status;
    // AT_SYMLINK_NOFOLLOW inspects the name itself, so a link that O_NOFOLLOW refused to open is
    // told apart from other errors.
    if (fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return ZipErr_UnsafeEntry;
    return ZipErr_CannotWrite;
}

// Opens (making it when needed) each folder below `root` in turn, never following a symbolic link, so that
// the result is a folder inside the destination whatever stands on the disk.
FileDescriptor OpenFolders(int root, const std::vector<std::string>& folders, int* error) {
    // Works on a duplicate so that replacing current never closes the caller's root descriptor.
    FileDescriptor current(dup(root));
    for (const auto& folder : folders) {
        // An existing name (EEXIST) is accepted here. The openat below then fails if that name is
        // a link or is not a folder.
        if (mkdirat(current.Get(), folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = ZipErr_CannotWrite;
            return FileDescriptor();
        }
        FileDescriptor next(
            openat(current.Get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen()) {
            *error = OpenFailure(current.Get(), folder);
            return FileDescriptor();
        }
        // The move closes the previous level; each level is opened relative to the one before, so
        // no path text is resolved from the root again.
        current = std::move(next);
    }
    return current;
}

// Writes one entry's data into a new file in `folder`; on any failure the unfinished file is removed.
int WriteEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t declaredSize, int folder,
               const std::string& name, std::uint64_t* total, std::uint64_t limit) {
    // Failing to open the entry's data counts as corruption, not a write failure.
    EntryReader reader(zip_fopen_index(archive, index, 0));
    if (reader.Get() == nullptr)
        return ZipErr_CorruptEntry;
    FileDescriptor file(
        openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.IsOpen())
        return OpenFailure(folder, name);
    std::vector<char> buffer(ReadChunk);
    std::uint64_t entryBytes = 0;
    int result = 0;
    while (true) {
        const zip_int64_t read = zip_fread(reader.Get(), buffer.data(), buffer.size());
        if (read < 0) {
            result = ZipErr_CorruptEntry;
            break;
        }
        if (read == 0)
            break;
        // Both counters grow before the checks, so the chunk that crosses a bound is never
        // written. For example, with declaredSize 100000 and 140000 bytes of data, the first 65536
        // bytes are written; the second read brings entryBytes to 131072, and the loop stops
        // before that chunk is written.
        entryBytes += static_cast<std::uint64_t>(read);
        *total += static_cast<std::uint64_t>(read);
        // The declared sizes passed the limit; data beyond them means the archive lies about its size.
        if (entryBytes > declaredSize) {
            result = ZipErr_CorruptEntry;
            break;
        }
        // total is shared across all entries, so this bounds everything one unpacking writes.
        if (*total > limit) {
            result = ZipErr_TooLarge;
            break;
        }
        if (!WriteAll(file.Get(), std::string_view(buffer.data(), static_cast<std::size_t>(read)))) {
            result = ZipErr_CannotWrite;
            break;
        }
    }
    // Data shorter than the declared size is also treated as corrupt.
    if (result == 0 && entryBytes != declaredSize)
        result = ZipErr_CorruptEntry;
    if (result != 0)
        unlinkat(folder, name.c_str(), 0);
    return result;
}

} // namespace

// Does not check the limits, so it still counts files for an archive that ExtractZipArchive would
// refuse whole. Returns -1 for a null path, an archive that will not open, or an unreadable entry
// count.
std::int64_t CountArchiveFiles(const char* archivePath) {
    if (archivePath == nullptr)
        return -1;
    int openError = 0;
    // ZIP_RDONLY keeps the archive unchanged, and ZIP_CHECKCONS has libzip check the archive's
    // consistency as it opens.
    Archive archive(zip_open(archivePath, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (archive.Get() == nullptr)
        return -1;
    const zip_int64_t entries = zip_get_num_entries(archive.Get(), 0);
    if (entries < 0)
        return -1;
    std::int64_t files = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // ZIP_FL_ENC_GUESS has libzip guess the name's encoding and hand it back as UTF-8.
        const char* rawName = zip_get_name(archive.Get(), index, ZIP_FL_ENC_GUESS);
        const std::optional<EntryPath> path =
            rawName != nullptr ? SplitEntryPath(rawName) : std::optional<EntryPath>();
        if (path && !path->fileName.empty() && !IsSymbolicLink(archive.Get(), index))
            ++files;
    }
    return files;
}

int ExtractZipArchive(const char* archivePath, const char* destinationFolder, ZipEntryCallback onEntry,
                      void* argument, const ExtractionLimits& limits) {
    if (archivePath == nullptr || destinationFolder == nullptr)
        return ZipErr_BadArgument;
    int openError = 0;
    Archive archive(zip_open(archivePath, ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (archive.Get() == nullptr)
        return ZipErr_CannotOpen;

    const zip_int64_t entries = zip_get_num_entries(archive.Get(), 0);
    if (entries < 0)
        return ZipErr_CannotOpen;
    // Checked before anything is written, so an archive over maxEntries leaves the destination
    // untouched.
    if (entries > limits.maxEntries)
        return ZipErr_TooManyEntries;

    // The declared sizes are checked before anything is written.
    std::vector<zip_uint64_t> sizes(static_cast<std::size_t>(entries));
    std::uint64_t declaredTotal = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.Get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
            (stat.valid & ZIP_STAT_SIZE) == 0)
            return ZipErr_CorruptEntry;
        sizes[static_cast<std::size_t>(i)] = stat.size;
        // The entry's own size is tested first, so the sum never exceeds twice the limit. With the
        // 1 GiB default, two entries of 600 MiB are refused at the second.
        if (stat.size > limits.maxUncompressedBytes ||
            declaredTotal + stat.size > limits.maxUncompressedBytes)
            return ZipErr_TooLarge;
        declaredTotal += stat.size;
    }

    // The result is ignored: an existing folder is fine, and any real failure shows when the open
    // below fails.
    mkdir(destinationFolder, 0755);
    FileDescriptor root(open(destinationFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen())
        return ZipErr_CannotWrite;

    int result = 0;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive.Get(), index, ZIP_FL_ENC_GUESS);
        const std::optional<EntryPath> path =
            rawName != nullptr ? SplitEntryPath(rawName) : std::optional<EntryPath>();
        // A rejected path or a link is skipped and remembered in result, and the loop goes on to
        // the next entry.
        if (!path || IsSymbolicLink(archive.Get(), index)) {
            result = ZipErr_UnsafeEntry;
            continue;
        }
        int error = 0;
        FileDescriptor folder = OpenFolders(root.Get(), path->folders, &error);
        if (!folder.IsOpen()) {
            // Only a link in the folder chain is skipped. Any other failure ends the unpacking,
            // and files already written stay where they are.
            if (error == ZipErr_UnsafeEntry) {
                result = error;
                continue;
            }
            return error;
        }
        if (path->fileName.empty())
            continue; // a folder entry: the folder is there now
        error = WriteEntry(archive.Get(), index, sizes[static_cast<std::size_t>(i)], folder.Get(),
                           path->fileName, &total, limits.maxUncompressedBytes);
        if (error == ZipErr_UnsafeEntry) {
            result = error;
            continue;
        }
        if (error != 0)
            return error;
        if (onEntry != nullptr) {
            // The reported path joins destinationFolder and the entry's parts with "/": "out" and
            // "tex/a.jpg" give "out/tex/a.jpg".
            std::string written = destinationFolder;
            if (!written.empty() && written.back() != '/')
                written += '/';
            for (const auto& part : path->folders)
                written += part + "/";
            written += path->fileName;
            if (onEntry(written.c_str(), argument) < 0)
                return ZipErr_StoppedByCallback;
        }
    }
    // 0, or ZipErr_UnsafeEntry when at least one entry was skipped.
    return result;
}

} // namespace veltrano::services
