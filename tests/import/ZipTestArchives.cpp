/*
 * Builds ZIP archives on disk for import tests and alters them at the byte level. WriteZip turns a
 * list of ZipEntrySpec into an archive through libzip. PatchDeclaredSize then reads that finished
 * file with ReadWholeFile, rewrites one entry's declared size and stores the result with
 * WriteWholeFile, so it must run only after WriteZip has returned. FilesBelow gives what an import
 * left in a folder as a sorted list, so tests can compare it whatever the directory order.
 */
#include "ZipTestArchives.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries, bool stored) {
    int error = 0;
    // ZIP_TRUNCATE discards any archive already at the path, so each call starts from an empty
    // one; the libzip code in error is not reported.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        throw std::runtime_error("cannot create " + path.string());
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipEntrySpec::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the bytes when the archive is closed; `entries` outlives that.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            // ZIP_FL_OVERWRITE makes a later entry with an equal name replace the earlier one.
            // When adding fails, the source still belongs to this code and is freed here.
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        if (stored)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        // A Unix mode with the link type in the upper 16 bits of the external attributes marks the
        // entry as a symbolic link. The entry's content is then the link target.
        if (entry.kind == ZipEntrySpec::SymbolicLink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // zip_close writes the file. On failure the handle stays open, so the message is copied before
    // zip_discard releases the handle it lives in.
    if (zip_close(archive) != 0) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string() + ": " + reason);
    }
}

namespace {

// Reads a little-endian 32-bit value, the byte order ZIP headers use. The top byte is widened to
// uint32 before the shift by 24, so bytes of 0x80 and above do not overflow a promoted int.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Writes little-endian in place: 0x01020304 becomes the bytes 04 03 02 01, and bytes must already
// be that long.
void Write32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// Checks every offset for a header signature, then the exact name and an equal name-length field,
// so a longer name that only starts with name is skipped. It needs exactly two hits, otherwise it
// throws before writing and leaves the file as it was.
void PatchDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size) {
    std::string bytes = ReadWholeFile(path);
    int patched = 0;
    for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
        const std::uint32_t signature = Read32(bytes, at);
        // Local header: size at 22, name length at 26, name at 30. Central header: 24, 28, 46.
        if (signature == 0x04034b50 && bytes.compare(at + 30, name.size(), name) == 0 &&
            Read16(bytes, at + 26) == name.size()) {
            Write32(bytes, at + 22, size);
            ++patched;
        } else if (signature == 0x02014b50 && bytes.compare(at + 46, name.size(), name) == 0 &&
                   Read16(bytes, at + 28) == name.size()) {
            Write32(bytes, at + 24, size);
            ++patched;
        }
    }
    if (patched != 2)
        throw std::runtime_error("the headers of " + name + " were not found");
    WriteWholeFile(path, bytes);
}

std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(root).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}
