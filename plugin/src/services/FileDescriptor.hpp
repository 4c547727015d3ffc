#pragma once

#include <string_view>

// A file descriptor that is closed when its owner goes; the add-on's one way of holding a descriptor, and
// with it any lock taken on it.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.descriptor_) {
        other.descriptor_ = -1;
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }
    // Closes now, so that the answer can be checked: -1 with errno set when closing failed.
    int Close();

private:
    int descriptor_;
};

// Writes all the bytes, going on after a short write or an interruption: false, with errno set, when a write
// failed.
bool WriteAll(int descriptor, std::string_view bytes);
