#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// ZIP archives for tests and for the stand-in texture service, written and read with libzip.
namespace zvtest {

struct ZipEntrySpec {
    enum Kind { File, Folder, SymbolicLink };
    std::string name;
    std::string content; // a link's target for a symbolic link
    Kind kind = File;
};

// The bytes of an archive that holds the entries in order; deflated unless `stored`. Every entry carries
// the same fixed modification time, so the same entries always give the same bytes. Throws
// std::runtime_error when libzip refuses an entry.
std::string ZipBytes(const std::vector<ZipEntrySpec>& entries, bool stored = false);

// Writes ZipBytes(entries, stored) into a new file at `path`.
void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries,
              bool stored = false);

// The name and content of every entry of an archive held in memory, in archive order (folders with an
// empty content). Throws std::runtime_error when libzip cannot open the archive or read an entry.
std::vector<std::pair<std::string, std::string>> ReadZipEntries(const std::string& archive);

// Rewrites the uncompressed size that the archive declares for the entry, in its local and its central
// header alike, as an archive made to lie about its size would.
void PatchDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size);

// Every plain file below `root`, as "/"-separated paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& root);

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& content);

} // namespace zvtest
