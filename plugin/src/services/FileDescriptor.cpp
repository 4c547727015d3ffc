/*
 * Implements close-on-destroy and move-assignment for the owning descriptor, and a write loop that
 * keeps writing until every byte is out.
 */
#include "services/FileDescriptor.hpp"

#include <unistd.h>

#include <cerrno>

FileDescriptor::~FileDescriptor() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Self-move is skipped, so a descriptor is never closed and then kept.
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

int FileDescriptor::Close() {
    const int result = ::close(descriptor_);
    // Set to -1 even when closing fails, so the destructor never closes the number a second time.
    descriptor_ = -1;
    return result;
}

bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of zero bytes would otherwise loop forever; it is reported as EIO so that
            // errno is always set on false.
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
