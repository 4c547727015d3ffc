/*
 * Wraps POSIX descriptors in an owning Descriptor and builds several things on it. It writes files
 * durably: each chunk is written, then the file is fsynced and closed, and a partial file is
 * removed. It opens entries only when they are regular files or folders, never links or devices,
 * and it removes trees relative to a folder descriptor. It takes exclusive flock locks without
 * waiting. MakeHeldEntry creates a numbered file or folder and keeps its lock held in `held`, so
 * other hosts see a live writer; an entry that exists but is unlocked counts as stale. SettleAside
 * then moves a prepared entry into place only when the place is empty.
 */
#include "hostsim/LibraryFiles.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim {

// -1 marks no descriptor, so only an open one is closed.
Descriptor::~Descriptor() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// The self-move check keeps the descriptor from being closed and then taken back.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

// The field is cleared before closing, so the destructor never closes it again, even when close
// fails. False for a descriptor that was never open or whose close reported an error.
bool Descriptor::Close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor >= 0 && ::close(descriptor) == 0;
}

// writeAll loops because write may take fewer bytes than given. EINTR is retried, and a return of
// 0 counts as failure. The result is true only when the descriptor is open, produce succeeds and
// fsync succeeds.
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

// An existing entry is removed first because O_EXCL refuses a name that exists. On any failure the
// partial file is removed, so the name holds either nothing or a whole, flushed file.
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

// The source goes through OpenPlainEntry, so a link or device there is refused. Reads come in 64
// KiB chunks, and a read of 0 ends the copy successfully.
bool CopyFlushedFile(const fs::path& source, const fs::path& copy) {
    const Descriptor in = OpenPlainEntry(AT_FDCWD, source.string(), false);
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

// Fsyncing the folder makes a creation or rename inside it durable; a failure is ignored.
void SyncFolder(const fs::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.IsOpen())
        ::fsync(descriptor.Get());
}

namespace {

bool Acceptable(const struct stat& info, bool folderToo) {
    return S_ISREG(info.st_mode) || (folderToo && S_ISDIR(info.st_mode));
}

// Takes the writer's lock on the descriptor without waiting; the test seam above may stand in for a file
// system without locks.
int LockWithoutWaiting(int descriptor) {
    // A test seam: the value "EOPNOTSUPP" sets that errno, and any other non-empty value sets
    // ENOLCK. TryWriterLockAt maps both to NoLocks.
    if (const char* refused = std::getenv(RefuseLibraryLocksVariable);
        refused != nullptr && *refused != '\0') {
        errno = std::strcmp(refused, "EOPNOTSUPP") == 0 ? EOPNOTSUPP : ENOLCK;
        return -1;
    }
    return ::flock(descriptor, LOCK_EX | LOCK_NB);
}

} // namespace

Descriptor OpenPlainEntry(int folder, const std::string& name, bool folderToo) {
    // The kind is looked at first, so that nothing else is opened at all (a device's open may act); the
    // descriptor's own kind is looked at again, since the entry may have been swapped meanwhile.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Descriptor();
    if (!Acceptable(info, folderToo)) {
        // TryWriterLockAt reads ELOOP (a link) and ENODEV (anything else) as Foreign.
        errno = S_ISLNK(info.st_mode) ? ELOOP : ENODEV;
        return Descriptor();
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO was swapped in after the check. It is
    // cleared again below once the kind is confirmed.
    Descriptor descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor.IsOpen())
        return descriptor;
    if (::fstat(descriptor.Get(), &info) != 0 || !Acceptable(info, folderToo)) {
        errno = ENODEV;
        return Descriptor();
    }
    const int flags = ::fcntl(descriptor.Get(), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return Descriptor();
    return descriptor;
}

namespace {

// The identity of the regular file `name` in the folder, into `identity`; false for anything else.
bool RegularFileIdentity(int folder, const std::string& name, FileIdentity& identity) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The modification time is counted in nanoseconds, so 2 s and 5 ns become 2000000005. Device,
    // inode, size and time together make a replaced or rewritten file compare unequal.
    identity =
        FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::int64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    return true;
}

} // namespace

std::optional<FileIdentity> RegularFileAt(int folder, const std::string& name) {
    FileIdentity identity;
    if (!RegularFileIdentity(folder, name, identity))
        return std::nullopt;
    return identity;
}

bool HoldsFile(int folder, const std::string& name, const FileIdentity& identity) {
    FileIdentity found;
    return RegularFileIdentity(folder, name, found) && found == identity;
}

// A missing entry counts as removed. AT_SYMLINK_NOFOLLOW makes a link, even one to a folder, be
// unlinked rather than followed.
bool RemoveEntryAt(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
    bool whole = true;
    {
        Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner.IsOpen())
            return false;
        // A duplicate is given to fdopendir because closedir closes it, while `inner` must stay
        // open for the unlinkat calls on the children.
        const int listed = ::dup(inner.Get());
        DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (listing == nullptr) {
            if (listed >= 0)
                ::close(listed);
            return false;
        }
        // The names are gathered first, so removals never disturb the listing.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..")
                names.push_back(entryName);
        }
        ::closedir(listing);
        // Removal goes on after a failure; `whole` only records that one failed.
        for (const std::string& inside : names)
            whole = RemoveEntryAt(inner.Get(), inside) && whole;
    }
    // ENOENT is tolerated in case another process removed the folder meanwhile.
    return whole && (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT);
}

WriterLock TryWriterLock(const fs::path& entry, Descriptor& held) {
    return TryWriterLockAt(AT_FDCWD, entry.string(), held);
}

WriterLock TryWriterLockAt(int folder, const std::string& name, Descriptor& held) {
    Descriptor descriptor = OpenPlainEntry(folder, name, true);
    if (!descriptor.IsOpen()) {
        if (errno == ENOENT)
            return WriterLock::Missing;
        return errno == ELOOP || errno == ENODEV ? WriterLock::Foreign : WriterLock::Unreadable;
    }
    if (LockWithoutWaiting(descriptor.Get()) != 0)
        return errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS ? WriterLock::NoLocks
                                                                         : WriterLock::Busy;
    // The entry may have been removed between its opening and its lock (by the writer that finished it, or
    // by another host that cleared it): a lock on what has no name any more guards nothing.
    struct stat info {};
    // st_nlink of 0 means the entry was unlinked after it was opened.
    if (::fstat(descriptor.Get(), &info) != 0 || info.st_nlink == 0)
        return WriterLock::Missing;
    held = std::move(descriptor);
    return WriterLock::Held;
}

std::optional<long> MakeHeldEntry(const std::function<fs::path(long)>& nameFor, bool folder,
                                  const std::function<bool(const fs::path&, const Descriptor&)>& clearStale,
                                  Descriptor& held) {
    // Above every process id a system gives, so that a number taken instead of a process id is no one's.
    constexpr long otherNumbers = 1L << 22;
    // The first number tried is this process's id.
    long number = ::getpid();
    for (int attempt = 0; attempt < 32; ++attempt) {
        const fs::path entry = nameFor(number);
        // O_EXCL and mkdir fail with EEXIST when the name is taken; the lock check below then
        // decides whether the holder is alive.
        const bool made = folder
                              ? ::mkdir(entry.c_str(), 0755) == 0
                              : Descriptor(::open(entry.c_str(),
                                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644))
                                    .IsOpen();
        if (!made && errno != EEXIST)
            return std::nullopt;
        Descriptor lock;
        const WriterLock state = TryWriterLock(entry, lock);
        if (state == WriterLock::NoLocks) {
            // Unheld, the entry would pass for an ended writer's at another host's start.
            if (made)
                folder ? ::rmdir(entry.c_str()) : ::unlink(entry.c_str());
            errno = ENOLCK;
            return std::nullopt;
        }
        // The entry is held or unusable, so the number moves past every process id: 1234 becomes
        // 4195538.
        if (state == WriterLock::Busy || state == WriterLock::Foreign || state == WriterLock::Unreadable) {
            number += otherNumbers;
            continue;
        }
        if (state == WriterLock::Missing)
            continue; // cleared by another host in the instant after it was made: made again
        // Only an entry this call created is kept. An existing entry that locked means its writer
        // ended, and clearStale gets the lock; if clearing succeeds, the same number is tried
        // again.
        if (made) {
            held = std::move(lock);
            return number;
        }
        // What an ended writer left under the name goes first.
        if (!clearStale(entry, lock))
            number += otherNumbers;
    }
    // Fails after 32 attempts.
    return std::nullopt;
}

// Nothing set aside counts as success. symlink_status makes a link at either path count as
// present.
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
    // The place is already taken, so the copy set aside is discarded instead.
    fs::remove_all(aside, ec);
    return !ec;
}

} // namespace hostsim
