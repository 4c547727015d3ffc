#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Packages for the tests, written by libzip.
struct ZipEntrySpec {
    enum Kind { File, Folder, SymbolicLink };
    std::string name;
    std::string content; // a link's target for a symbolic link
    Kind kind = File;
};

// Writes the entries, in order, into a new archive at `path`; deflated unless `stored`.
void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries,
              bool stored = false);

// Rewrites the uncompressed size that the archive declares for the entry, in its local and its central
// header alike, as an archive made to lie about its size would.
void PatchDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size);

// Every plain file below `root`, as "/"-separated paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& root);

std::string ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::string& content);
