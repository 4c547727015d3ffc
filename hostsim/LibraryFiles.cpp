#include "hostsim/LibraryFiles.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim {

Descriptor::~Descriptor() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

bool Descriptor::Close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor >= 0 && ::close(descriptor) == 0;
}

bool WriteFlushed(const Descriptor& out, const std::function<bool(const ChunkWriter&)>& produce) {
    const auto writeAll = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(out.Get(), bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    };
    return out.IsOpen() && produce(writeAll) && ::fsync(out.Get()) == 0;
}

bool WriteFlushedFile(const fs::path& path, const std::function<bool(const ChunkWriter&)>& produce) {
    std::error_code ec;
    fs::remove(path, ec);
    Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out.IsOpen())
        return false;
    const bool whole = WriteFlushed(out, produce) && out.Close();
    if (!whole)
        fs::remove(path, ec);
    return whole;
}

bool CopyFlushedFile(const fs::path& source, const fs::path& copy) {
    const Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.IsOpen())
        return false;
    return WriteFlushedFile(copy, [&](const ChunkWriter& write) {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got == 0;
            if (!write(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
                return false;
        }
    });
}

void SyncFolder(const fs::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.IsOpen())
        ::fsync(descriptor.Get());
}

WriterLock TryWriterLock(const fs::path& entry, Descriptor& held) {
    Descriptor descriptor(::open(entry.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.IsOpen())
        return errno == ENOENT ? WriterLock::Missing : WriterLock::Busy;
    if (::flock(descriptor.Get(), LOCK_EX | LOCK_NB) != 0)
        return WriterLock::Busy;
    // The entry may have been removed between its opening and its lock (by the writer that finished it, or
    // by another host that cleared it): a lock on what has no name any more guards nothing.
    struct stat info {};
    if (::fstat(descriptor.Get(), &info) != 0 || info.st_nlink == 0)
        return WriterLock::Missing;
    held = std::move(descriptor);
    return WriterLock::Held;
}

std::optional<long> MakeHeldEntry(const std::function<fs::path(long)>& nameFor, bool folder,
                                  const std::function<bool(const fs::path&)>& clearStale, Descriptor& held) {
    // Above every process id a system gives, so that a number taken instead of a process id is no one's.
    constexpr long otherNumbers = 1L << 22;
    long number = ::getpid();
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path entry = nameFor(number);
        const bool made = folder
                              ? ::mkdir(entry.c_str(), 0755) == 0
                              : Descriptor(::open(entry.c_str(),
                                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644))
                                    .IsOpen();
        if (!made && errno != EEXIST)
            return std::nullopt;
        Descriptor lock;
        const WriterLock state = TryWriterLock(entry, lock);
        if (state == WriterLock::Busy) {
            number += otherNumbers;
            continue;
        }
        if (state == WriterLock::Missing)
            continue; // cleared by another host in the instant after it was made: made again
        if (made) {
            held = std::move(lock);
            return number;
        }
        // What an ended writer left under the name goes first.
        if (!clearStale(entry))
            number += otherNumbers;
    }
    return std::nullopt;
}

bool SettleAside(const fs::path& aside, const fs::path& place) {
    std::error_code ec;
    if (fs::symlink_status(aside, ec).type() == fs::file_type::not_found)
        return true;
    if (fs::symlink_status(place, ec).type() == fs::file_type::not_found) {
        fs::rename(aside, place, ec);
        if (ec)
            return false;
        SyncFolder(place.parent_path());
        return true;
    }
    fs::remove_all(aside, ec);
    return !ec;
}

} // namespace hostsim
