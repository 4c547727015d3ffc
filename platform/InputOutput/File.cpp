/*
 * Wraps a C stdio stream over one location. The constructor asks the shared fileSystem what lies
 * there and keeps the answer as the status, creating an empty file when asked. Open opens the path
 * by name. The read and write calls need an open stream and answer Error otherwise, and the
 * destructor closes it.
 */
#include "InputOutput/File.hpp"

#include <sys/stat.h>

namespace IO {

File::File(const Location& location, OnNotFound onNotFound) : location_(location) {
    FileSystem::Type type = FileSystem::Nothing;
    status_ = fileSystem.GetType(location, &type);
    // Only a missing entry is created; an existing folder or other entry makes the status
    // IOFailure.
    if (status_ == FileNotFound && onNotFound == Create)
        status_ = fileSystem.CreateFile(location);
    else if (status_ == NoError && type != FileSystem::File)
        status_ = IOFailure;
}

File::File(const Folder& folder, const Name& name, OnNotFound onNotFound)
    : File(Location(folder.GetLocation()).AppendToLocal(name), onNotFound) {}

File::~File() {
    Close();
}

GSErrCode File::GetDataLength(UInt64* length) const {
    if (length == nullptr)
        return Error;
    // An open file's own length: the name may lead to another file by now, when the file was replaced.
    if (handle_ != nullptr) {
        struct stat info {};
        // Bytes still in the stream's buffer are not counted until Flush.
        if (::fstat(::fileno(handle_), &info) != 0)
            return IOFailure;
        *length = static_cast<UInt64>(info.st_size);
        return NoError;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(location_.ToPath(), ec);
    if (ec)
        return ec == std::errc::no_such_file_or_directory ? FileNotFound : IOFailure;
    *length = size;
    return NoError;
}

GSErrCode File::Open(OpenMode mode, int) {
    Close();
    // WriteMode and WriteEmptyMode both truncate or create. ReadWriteMode needs an existing file
    // and keeps its content.
    const char* how = mode == ReadMode ? "rb" : mode == ReadWriteMode ? "r+b" : "wb";
    handle_ = std::fopen(location_.ToPath().c_str(), how);
    return handle_ != nullptr ? NoError : IOFailure;
}

GSErrCode File::ReadBin(char* buffer, USize count, USize* read) {
    if (handle_ == nullptr)
        return Error;
    // A short read still reports its count: asking 100 bytes of a 60-byte file sets *read to 60
    // and answers IOFailure.
    const std::size_t got = std::fread(buffer, 1, count, handle_);
    if (read != nullptr)
        *read = static_cast<USize>(got);
    return got == count ? NoError : IOFailure;
}

GSErrCode File::WriteBin(const char* bytes, USize count) {
    if (handle_ == nullptr)
        return Error;
    if (count == 0)
        return NoError;
    return std::fwrite(bytes, 1, count, handle_) == count ? NoError : IOFailure;
}

GSErrCode File::Flush() {
    if (handle_ == nullptr)
        return Error;
    return std::fflush(handle_) == 0 ? NoError : IOFailure;
}

GSErrCode File::Close() {
    if (handle_ == nullptr)
        return NoError;
    const int result = std::fclose(handle_);
    // Cleared even when fclose fails, so a later Close answers NoError.
    handle_ = nullptr;
    return result == 0 ? NoError : IOFailure;
}

GSErrCode File::SetWriteProtection(bool protect) {
    struct stat info {};
    if (::stat(location_.ToPath().c_str(), &info) != 0)
        return IOFailure;
    mode_t mode = info.st_mode;
    // Protecting clears every write bit, while unprotecting adds only the owner's: 0664 becomes
    // 0444, and 0444 becomes 0644.
    mode = protect ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(location_.ToPath().c_str(), mode) == 0 ? NoError : IOFailure;
}

} // namespace IO
