/*
 * Builds ZIP archives in memory with libzip and reads them back, for tests. ZipBytes writes every
 * entry into a buffer source that outlives the archive, closes the archive and reads the source
 * back. ReadZipEntries opens bytes read-only with a consistency check and reads each entry whole.
 * PatchDeclaredSize edits raw header bytes of a written file through ReadWholeFile and
 * WriteWholeFile.
 */
#include "testing/ZipTestArchives.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace zvtest {
namespace {

// 2024-01-01 00:00:00 UTC: archives made from the same entries come out byte for byte the same.
constexpr time_t fixedModificationTime = 1704067200;

// Frees an archive that was not closed.
struct ArchiveGuard {
    // Null once the archive is closed, so that the destructor discards only an archive that is
    // still open.
    zip_t* archive;
    ~ArchiveGuard() {
        if (archive != nullptr)
            zip_discard(archive);
    }
};

// Entries are added in the order given, so an entry's index is its position in the vector when
// names are unique.
void AddEntries(zip_t* archive, const std::vector<ZipEntrySpec>& entries, bool stored) {
    for (const auto& entry : entries) {
        zip_int64_t index = -1;
        if (entry.kind == ZipEntrySpec::Folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip reads the bytes when the archive is closed; `entries` outlives that.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing.
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // libzip takes the source only when the add succeeds; on failure it is still ours to
            // free.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0)
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        const auto at = static_cast<zip_uint64_t>(index);
        zip_file_set_mtime(archive, at, fixedModificationTime, 0);
        if (stored)
            zip_set_file_compression(archive, at, ZIP_CM_STORE, 0);
        if (entry.kind == ZipEntrySpec::SymbolicLink)
            zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
}

// Everything that a source written by libzip holds.
std::string SourceBytes(zip_source_t* source) {
    // Reads the source from its start in 8 KiB chunks until a read returns zero; any read error
    // closes the source and throws.
    if (zip_source_open(source) != 0)
        throw std::runtime_error("cannot read the written archive");
    std::string bytes;
    char chunk[8192];
    for (;;) {
        const zip_int64_t read = zip_source_read(source, chunk, sizeof chunk);
        if (read < 0) {
            zip_source_close(source);
            throw std::runtime_error("cannot read the written archive");
        }
        if (read == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(read));
    }
    zip_source_close(source);
    return bytes;
}

} // namespace

std::string ZipBytes(const std::vector<ZipEntrySpec>& entries, bool stored) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (source == nullptr)
        throw std::runtime_error(std::string("cannot make an archive buffer: ") + zip_error_strerror(&error));
    // The source outlives the archive, so that its bytes can be read after closing.
    zip_source_keep(source);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> sourceGuard(source, zip_source_free);
    // ZIP_TRUNCATE starts from an empty archive whatever the buffer holds.
    ArchiveGuard archive{zip_open_from_source(source, ZIP_TRUNCATE, &error)};
    if (archive.archive == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot make an archive: " + reason);
    }
    zip_error_fini(&error);
    AddEntries(archive.archive, entries, stored);
    // The entries' bytes are read and compressed here, which is why they must stay alive until
    // this call.
    if (zip_close(archive.archive) != 0)
        throw std::runtime_error(std::string("cannot write the archive: ") + zip_strerror(archive.archive));
    // Cleared so that the guard does not discard an archive that zip_close has already freed.
    archive.archive = nullptr;
    return SourceBytes(source);
}

void WriteZip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries, bool stored) {
    const std::string bytes = ZipBytes(entries, stored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::pair<std::string, std::string>> ReadZipEntries(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The buffer is not copied or freed by libzip, so `bytes` must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr)
        throw std::runtime_error(std::string("cannot read the archive: ") + zip_error_strerror(&error));
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (opened == nullptr) {
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        // The open failed, so libzip did not take the source and it is freed here.
        zip_source_free(source);
        throw std::runtime_error("cannot open the archive: " + reason);
    }
    zip_error_fini(&error);
    ArchiveGuard archive{opened};

    std::vector<std::pair<std::string, std::string>> result;
    const zip_int64_t count = zip_get_num_entries(opened, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        if (zip_stat_index(opened, index, 0, &stat) != 0)
            throw std::runtime_error(std::string("cannot read an entry: ") + zip_strerror(opened));
        std::string content;
        zip_file_t* file = zip_fopen_index(opened, index, 0);
        if (file == nullptr)
            throw std::runtime_error(std::string("cannot open ") + stat.name + ": " + zip_strerror(opened));
        char chunk[8192];
        zip_int64_t read = 0;
        // Stops at zero for the end of the entry or at a negative value for an error, checked
        // after the file is closed.
        while ((read = zip_fread(file, chunk, sizeof chunk)) > 0)
            content.append(chunk, static_cast<std::size_t>(read));
        zip_fclose(file);
        if (read < 0)
            throw std::runtime_error(std::string("cannot read ") + stat.name);
        result.emplace_back(stat.name, std::move(content));
    }
    return result;
}

namespace {

// Little-endian: bytes 50 4B 03 04 give 0x04034b50. The top byte is widened to 32 bits before
// shifting, since an int shifted left by 24 would overflow for bytes of 0x80 and above.
std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

std::uint16_t Read16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

// Writes the value little-endian, lowest byte first, over four bytes already in the string.
void Write32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace

// Scans every offset for a header signature whose name field equals `name` and whose stored name
// length matches. For "a.txt" at offset 0, the length at 26 is 5, the name sits at 30 and the size
// is written at 22. The bound of 46 keeps both name offsets within the string.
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
    // Exactly one local and one central header must match; a duplicate entry name or a missing
    // entry throws and leaves the file unchanged.
    if (patched != 2)
        throw std::runtime_error("the headers of " + name + " were not found");
    WriteWholeFile(path, bytes);
}

std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
    std::vector<std::string> files;
    // Throws std::filesystem::filesystem_error when `root` does not exist.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(root).generic_string());
    // Sorted so the result does not depend on the order in which the directory is iterated.
    std::sort(files.begin(), files.end());
    return files;
}

// A file that cannot be opened gives an empty string.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteWholeFile(const std::filesystem::path& path, const std::string& content) {
    // Creates the missing parent folders first, so a path in a new folder can be written.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

} // namespace zvtest
