#pragma once

#include <cstdint>

// Unpacking of a downloaded texture package.
namespace veltrano::services {

// Called after each file written, with the written file's path and the caller's argument; a negative answer
// stops the unpacking.
using ZipEntryCallback = int (*)(const char* writtenPath, void* argument);

// What an archive may hold at most. A texture package is a handful of images of a few hundred MB in all;
// the limits leave a wide margin above that and stop archives built to fill the disk.
constexpr std::uint64_t MaxPackageUncompressedBytes = std::uint64_t{1} << 30; // 1 GiB
constexpr std::int64_t MaxPackageEntries = 1024;

struct ExtractionLimits {
    std::uint64_t maxUncompressedBytes = MaxPackageUncompressedBytes;
    std::int64_t maxEntries = MaxPackageEntries;
};

// Results of ExtractZipArchive: 0 or one of these.
constexpr int ZipErr_CannotOpen = -1;     // missing, unreadable, truncated or not a ZIP archive
constexpr int ZipErr_TooManyEntries = -2; // more entries than allowed; nothing written
constexpr int ZipErr_TooLarge = -3;       // more uncompressed data than allowed, declared or found
constexpr int ZipErr_UnsafeEntry = -4;    // an entry would leave the destination; it was skipped
constexpr int ZipErr_CorruptEntry = -5;   // an entry's data cannot be read or differs from its size
constexpr int ZipErr_CannotWrite = -6;    // the destination refused a folder or file
constexpr int ZipErr_StoppedByCallback = -7;
constexpr int ZipErr_BadArgument = -8;

// Writes every entry of the archive below the destination folder under its path inside the archive,
// creating sub-folders as needed, and calls `onEntry` after each file written. Both paths are 8-bit text in
// the system code page.
//
// Entries that would land outside the destination (a ".." part, an absolute path, a drive or backslash
// form, a symbolic link) are not written anywhere; the others are, and the result is ZipErr_UnsafeEntry.
// An archive with more entries, or more uncompressed data, than the limits allow is not unpacked at all;
// data beyond an entry's declared size or beyond the limit stops the unpacking and the unfinished file is
// removed. A damaged archive ends with an error. Returns 0 when every entry was written.
// How many files ExtractZipArchive writes from the archive when every entry is safe (folder entries and
// entries it would refuse not counted); -1 when the archive cannot be opened.
std::int64_t CountArchiveFiles(const char* archivePath);

int ExtractZipArchive(const char* archivePath, const char* destinationFolder, ZipEntryCallback onEntry,
                      void* argument, const ExtractionLimits& limits = ExtractionLimits{});

} // namespace veltrano::services
