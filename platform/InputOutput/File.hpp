#pragma once

#include "GSRoot/Channel.hpp"
#include "InputOutput/Folder.hpp"

#include <cstdio>

namespace IO {

// A file of the file system; once opened for writing it is an output channel.
class File : public GS::OChannel {
public:
    enum OnNotFound { Fail = 0, Create = 1 };
    enum OpenMode { ReadMode = 0, WriteMode = 1, ReadWriteMode = 2, WriteEmptyMode = 3 };

    explicit File(const Location& location, OnNotFound onNotFound = Fail);
    File(const Folder& folder, const Name& name, OnNotFound onNotFound = Fail);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    GSErrCode GetStatus() const { return status_; }
    const Location& GetLocation() const { return location_; }

    // The length of the open file, or of the file the location names while it is not open.
    GSErrCode GetDataLength(UInt64* length) const;
    // Read mode reads from the start; the write modes start an empty file.
    GSErrCode Open(OpenMode mode, int accessDenied = 2);
    bool IsOpen() const { return handle_ != nullptr; }
    GSErrCode ReadBin(char* buffer, USize count, USize* read = nullptr);
    GSErrCode WriteBin(const char* bytes, USize count) override;
    GSErrCode Flush();
    GSErrCode Close();
    GSErrCode SetWriteProtection(bool protect);

private:
    Location location_;
    GSErrCode status_ = NoError;
    std::FILE* handle_ = nullptr;
};

} // namespace IO
