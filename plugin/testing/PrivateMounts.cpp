/*
 * Gives a test its own mount namespace and mounts inside it. Enter unshares once per thread and
 * makes every mount private. A PrivateMounts object then adds tmpfs disks and read-only bind
 * mounts, recording each folder, and its destructor detaches them newest first. FillDisk writes
 * one filler file until only the wanted free space remains.
 */
#include "testing/PrivateMounts.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zvtest {

namespace {

// This flag is per thread because unshare(CLONE_NEWNS) moves only the calling thread into the new
// namespace. A second Enter on that thread does nothing.
thread_local bool entered = false;

std::runtime_error Failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

std::optional<std::string> PrivateMounts::Enter() {
    if (entered)
        return std::nullopt;
    if (::unshare(CLONE_NEWNS) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    // Nothing mounted here may reach the machine's own namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("making the mounts private: ") + std::strerror(errno);
    entered = true;
    return std::nullopt;
}

PrivateMounts::~PrivateMounts() {
    // Reverse order takes off a later mount before an earlier one beneath it. MNT_DETACH lets a
    // busy mount go instead of failing.
    for (auto folder = mounted_.rbegin(); folder != mounted_.rend(); ++folder)
        ::umount2(folder->c_str(), MNT_DETACH);
}

void PrivateMounts::SmallDisk(const fs::path& folder, std::size_t bytes) {
    fs::create_directories(folder);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        throw Failure("mounting a small disk on " + folder.string());
    mounted_.push_back(folder);
}

void PrivateMounts::ReadOnly(const fs::path& folder) {
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw Failure("binding " + folder.string());
    // The folder is recorded before the remount, so the bind is undone by the destructor even when
    // making it read-only fails.
    mounted_.push_back(folder);
    // A bind mount takes the read-only flag only through this second, remounting call.
    if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        throw Failure("making " + folder.string() + " read-only");
}

void FillDisk(const fs::path& folder, std::size_t leaveBytes) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0)
        throw Failure("looking at the disk of " + folder.string());
    const std::size_t available = static_cast<std::size_t>(disk.f_bavail) * disk.f_frsize;
    if (available <= leaveBytes)
        return;
    const int file = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0)
        throw Failure("making the filler");
    const std::string block(4096, 'f');
    std::size_t left = available - leaveBytes;
    // Writing stops early if the disk fills first. For example: 10000 bytes available and 1000 to
    // leave gives 9000, written as two 4096-byte blocks and one of 808.
    while (left > 0) {
        const ssize_t written = ::write(file, block.data(), std::min(left, block.size()));
        if (written <= 0)
            break;
        left -= static_cast<std::size_t>(written);
    }
    ::close(file);
}

} // namespace zvtest
