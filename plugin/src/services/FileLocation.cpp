#include "services/FileLocation.hpp"

#include "GSRoot/DebugPrint.hpp"
#include "GSRoot/Exceptions.hpp"
#include "InputOutput/File.hpp"
#include "InputOutput/FileSystem.hpp"
#include "InputOutput/Folder.hpp"
#include "Shell/ShellExecute.hpp"

#include "services/FileLocks.hpp"
#include "services/PausePoint.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {
constexpr int AccessDeniedTreatment = 2;
}

bool EnsureFolderExists(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err == IO::FileNotFound) {
        if (IO::fileSystem.CreateFolder(location, AccessDeniedTreatment) == NoError)
            return true;
        // Hosts that start together make the same folders: one that another made a moment ago is made.
        return IO::fileSystem.GetType(location, &type) == NoError && type == IO::FileSystem::Folder;
    }
    return err == NoError && type == IO::FileSystem::Folder;
}

bool EnsureFileExists(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err == IO::FileNotFound) {
        if (IO::fileSystem.CreateFile(location) != NoError)
            return false;
        IO::File file(location, IO::File::Fail);
        file.SetWriteProtection(false);
        return true;
    }
    return err == NoError && type == IO::FileSystem::File;
}

bool RecreateFile(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err != IO::FileNotFound) {
        if (err != NoError || type != IO::FileSystem::File)
            return false;
        IO::fileSystem.Delete(location, 0, AccessDeniedTreatment);
    }
    if (IO::fileSystem.CreateFile(location) != NoError)
        return false;
    IO::File file(location, IO::File::Fail);
    file.SetWriteProtection(false);
    return true;
}

bool LocationExists(const IO::Location& location) {
    return IO::fileSystem.GetType(location, nullptr) != IO::FileNotFound;
}

IO::Location* EnsureFolderPath(int specialLocationId, const GS::UniString& relativePath) {
    auto location = std::make_unique<IO::Location>();
    const GS::Array<GS::UniString> components = relativePath.Split("/");
    if (IO::fileSystem.GetSpecialLocation(specialLocationId, location.get()) != NoError)
        return nullptr;
    for (USize i = 0; i + 1 < components.GetSize(); ++i) {
        location->AppendToLocal(IO::Name(components[i]));
        if (!EnsureFolderExists(*location))
            throw GS::GSException(GS::UniString("Failed to ensure directory ") + components[i],
                                  APIERR_GENERAL, nullptr, 0, nullptr);
    }
    location->AppendToLocal(IO::Name(components.GetLast()));
    return location.release();
}

namespace {
// The OwnTemporaryFolder objects alive on this thread, the last made last.
thread_local std::vector<IO::Location> ownTemporaryFolders;

// The temporary folder, or an exception: without it a temporary name would stand on its own and the file
// would land wherever the process happens to be.
IO::Location TempRoot(bool alternative) {
    if (!alternative && !ownTemporaryFolders.empty())
        return ownTemporaryFolders.back();
    IO::Location root;
    if (IO::fileSystem.GetSpecialLocation(
            alternative ? IO::FileSystem::AlternativeTemporary : IO::FileSystem::Temporary, &root) != NoError)
        throw GS::GeneralException("Failed to find the temporary folder", APIERR_GENERAL);
    return root;
}

IO::Name UnusedName(const IO::Location& folderLocation, const GS::UniString& base,
                    const GS::UniString& extension) {
    IO::Name name;
    if (IO::Folder(folderLocation, IO::Folder::Fail).GenerateUnusedName(base, extension, &name) != NoError)
        throw GS::GeneralException("Failed to find a free name in the temporary folder", APIERR_GENERAL);
    return name;
}
} // namespace

IO::Location MakeTempFileLocation(const GS::UniString& extension, bool alternative) {
    IO::Location location = TempRoot(alternative);
    location.AppendToLocal(UnusedName(location, GS::UniString(), extension));
    return location;
}

IO::Location MakeTempFolder(bool alternative) {
    IO::Location location = TempRoot(alternative);
    const IO::Name name = UnusedName(location, IO::Folder::DefaultBase, GS::UniString());
    IO::Folder(location, IO::Folder::Fail).CreateFolder(name, AccessDeniedTreatment);
    location.AppendToLocal(name);
    return location;
}

GSHandle ReadFileToHandle(const IO::Location& location) {
    IO::File file(location, IO::File::Fail);
    UInt64 length = 0;
    // The length is the open file's, so that a file replaced meanwhile is read whole, never in part.
    // A length that cannot be read is taken as nothing to read; no length is made up.
    if (file.Open(IO::File::ReadMode, AccessDeniedTreatment) != NoError ||
        file.GetDataLength(&length) != NoError || length == 0)
        return nullptr;
    if (length > static_cast<UInt64>(static_cast<USize>(-1)))
        return nullptr;
    GSHandle handle = BMAllocateHandle(static_cast<Int64>(length), 2, 0);
    if (handle == nullptr)
        return nullptr;
    // A read that brings less than the length (the file cut meanwhile, a read error) is no content.
    if (file.ReadBin(*handle, static_cast<USize>(length)) != NoError) {
        BMKillHandle(&handle);
        return nullptr;
    }
    file.Close();
    return handle;
}

GS::UniString ReadFileToString(const IO::Location& location, GS::CharCode code) {
    GSHandle handle = ReadFileToHandle(location);
    if (handle == nullptr)
        return GS::UniString();
    GS::UniString text(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)), code);
    BMKillHandle(&handle);
    return text;
}

bool WriteHandleToFile(const IO::Location& location, GSConstHandle handle) {
    if (!EnsureFileExists(location))
        return false;
    IO::File file(location, IO::File::Fail);
    file.Open(IO::File::WriteMode, AccessDeniedTreatment);
    if (handle != nullptr)
        file.WriteBin(*handle, static_cast<USize>(BMGetHandleSize(handle)));
    file.Flush();
    file.Close();
    return true;
}

namespace {

std::string SystemReason(int error) {
    return std::strerror(error);
}

// What a lock taken on an entry just opened came to.
enum class EntryLock {
    Held,    // locked, and the entry still has its name
    NoLocks, // the file system offers no locks at all; the entry still has its name
    Gone,    // the entry has no name left: a cleaner removed it meanwhile
    Refused, // another process holds the lock, or the lock failed
};

// The lock that tells a living writer's entry (a temporary file, a temporary folder) from one that an ended
// writer left: taken on the entry just made. A cleaner may have removed the entry between its making and its
// lock; then it has no link left, and the writer makes another.
EntryLock LockIfStillThere(int descriptor) {
    bool locked = true;
    if (LockDescriptor(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (!MeansNoLocks(errno))
            return EntryLock::Refused;
        locked = false;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || info.st_nlink == 0)
        return EntryLock::Gone;
    return locked ? EntryLock::Held : EntryLock::NoLocks;
}

// Removes the entries of the folder that `picks` chooses by name and whose lock no process holds: what
// writers that have ended left. Never an entry of another user, never a symbolic link, never one whose lock
// is held. Where the file system offers no locks, an entry goes only when `endedWithoutLocks`, given the
// entry's open descriptor, shows that its writer has ended. Gives the number removed.
int RemoveUnlockedEntries(const std::filesystem::path& folder,
                          const std::function<bool(const std::string& name, bool isFolder)>& picks,
                          const std::function<bool(int entry)>& endedWithoutLocks = {}) {
    std::vector<std::pair<std::filesystem::path, bool>> candidates;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::file_type type = entry.symlink_status(ec).type();
        const bool isFolder = type == std::filesystem::file_type::directory;
        if (!ec && (isFolder || type == std::filesystem::file_type::regular) &&
            picks(entry.path().filename().string(), isFolder))
            candidates.emplace_back(entry.path(), isFolder);
    }
    int removed = 0;
    for (const auto& [candidate, isFolder] : candidates) {
        FileDescriptor entry(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                                                           (isFolder ? O_DIRECTORY : 0)));
        struct stat info {};
        struct stat named {};
        // A lock that is held is a writer at work; the name must still be the entry that was locked.
        if (!entry.IsOpen() || ::fstat(entry.Get(), &info) != 0 || info.st_uid != ::geteuid())
            continue;
        const EntryLock lock = LockIfStillThere(entry.Get());
        if (lock != EntryLock::Held &&
            !(lock == EntryLock::NoLocks && endedWithoutLocks && endedWithoutLocks(entry.Get())))
            continue;
        if (::lstat(candidate.c_str(), &named) != 0 || named.st_dev != info.st_dev ||
            named.st_ino != info.st_ino)
            continue;
        if (isFolder ? std::filesystem::remove_all(candidate, ec) > 0 && !ec
                     : ::unlink(candidate.c_str()) == 0)
            ++removed;
    }
    return removed;
}

// The hidden names of WriteFileWhole's temporary files of a file: ".<name>." + a number + ".writing".
constexpr std::string_view WritingTail = ".writing";
std::string WritingHead(const std::filesystem::path& target) {
    return "." + target.filename().string() + ".";
}

// Makes and locks a temporary file of this process's own beside the target; its path goes to `made`.
FileDescriptor MakeLockedTemporary(const std::filesystem::path& folder, const std::filesystem::path& target,
                                   std::filesystem::path* made) {
    const std::string number = std::to_string(::getpid());
    int error = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // A name taken by a living writer of the same number (a host in another process-id namespace) is
        // left to it.
        *made = folder / (WritingHead(target) + number + (attempt == 0 ? "" : "-" + std::to_string(attempt)) +
                          std::string(WritingTail));
        FileDescriptor file(
            ::open(made->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!file.IsOpen()) {
            error = errno;
            if (error != EEXIST)
                break;
            continue;
        }
        struct stat info {};
        if (LockDescriptor(file.Get(), LOCK_EX | LOCK_NB) != 0) {
            // Where the file system offers no locks, no cleaner can tell ended writers by them either.
            if (MeansNoLocks(errno))
                return file;
            error = errno;
            ::unlink(made->c_str());
            continue;
        }
        if (::fstat(file.Get(), &info) == 0 && info.st_nlink > 0)
            return file;
        error = ENOENT;
    }
    errno = error;
    return FileDescriptor();
}

// How long FolderLock waits for another holder, and how often it looks again meanwhile.
constexpr auto FolderLockWait = std::chrono::seconds(2);
constexpr auto FolderLockPoll = std::chrono::milliseconds(5);

} // namespace

std::optional<std::string> WriteFileWhole(const IO::Location& location, std::string_view bytes) {
    const std::filesystem::path target = location.ToPath();
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    if (!target.has_filename())
        return "it names no file";

    struct stat existing {};
    const bool replacing = ::lstat(target.c_str(), &existing) == 0;
    if (!replacing && errno != ENOENT)
        return "its place cannot be examined: " + SystemReason(errno);
    if (replacing && !S_ISREG(existing.st_mode))
        return "something other than a file stands in its place";
    // The owner's own read-only mark says the file is not to change, whoever runs the host (root writes
    // anything).
    if (replacing && (existing.st_mode & S_IWUSR) == 0)
        return "it is write-protected";

    // A name of this process's own, hidden, beside the file: a rename within one folder is atomic.
    RemoveEndedWrites(location);
    std::filesystem::path temporary;
    FileDescriptor file = MakeLockedTemporary(folder, target, &temporary);
    if (!file.IsOpen())
        return "its temporary file cannot be made: " + SystemReason(errno);
    PausePoint("file write: temporary file made");

    const auto fail = [&](const std::string& what) {
        const std::string reason = what + ": " + SystemReason(errno);
        ::unlink(temporary.c_str());
        return std::optional<std::string>(reason);
    };
    if (!WriteAll(file.Get(), bytes))
        return fail("the new text cannot be written");
    if (replacing && ::fchmod(file.Get(), existing.st_mode & 07777) != 0)
        return fail("its permissions cannot be kept");
    PausePoint("file write: text written");
    if (::fsync(file.Get()) != 0)
        return fail("the new text cannot be flushed to disk");
    // The file stays open, and locked, until it has its place: a start in another host meanwhile would
    // otherwise take it for an ended writer's and remove it.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail("the new file cannot take the old one's place");
    if (file.Close() != 0)
        DBPrintf("The new version of %s cannot be closed after it took its place: %s\n", target.c_str(),
                 SystemReason(errno).c_str());
    PausePoint("file write: renamed");

    // The rename itself lives in the folder; until the folder is flushed, a power cut may undo it. The new
    // file has taken the old one's place by now, so a folder that cannot be flushed does not make the write
    // a failed one (whose promise is the old file, as it was); it is told in the debug output.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (directory.Get() < 0 || (::fsync(directory.Get()) != 0 && errno != EINVAL))
        DBPrintf("The folder of %s cannot be flushed to disk after its new version took its place: %s\n",
                 target.c_str(), SystemReason(errno).c_str());
    return std::nullopt;
}

int RemoveEndedWrites(const IO::Location& location) {
    const std::filesystem::path target = location.ToPath();
    const std::string head = WritingHead(target);
    return RemoveUnlockedEntries(target.parent_path().empty() ? "." : target.parent_path(),
                                 [&](const std::string& name, bool isFolder) {
                                     return !isFolder && name.size() > head.size() + WritingTail.size() &&
                                            name.starts_with(head) && name.ends_with(WritingTail);
                                 });
}

FolderLock::FolderLock(const IO::Location& folder)
    : descriptor_(::open(folder.ToPath().c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)) {
    if (!descriptor_.IsOpen()) {
        refusal_ = "its folder cannot be locked: " + SystemReason(errno);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + FolderLockWait;
    while (!(held_ = LockDescriptor(descriptor_.Get(), LOCK_EX | LOCK_NB) == 0)) {
        // A file system without locks: there is no turn to wait for.
        if (MeansNoLocks(errno))
            return;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            refusal_ = "its folder cannot be locked: " + SystemReason(errno);
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            refusal_ = "another host holds its lock";
            return;
        }
        std::this_thread::sleep_for(FolderLockPoll);
    }
}

namespace {

// Where the file system offers no locks, an own temporary folder names its maker in a file of its own, so
// that a start can still tell a folder whose maker has ended from one that a living host uses: the
// computer's boot, the process-id namespace, the process id and that process's start time.
constexpr const char* MakerRecordName = ".maker";

// A small file's text, read without blocking and without following a symbolic link; nothing when it is no
// plain file, cannot be read or holds more than a few lines.
std::optional<std::string> ReadSmallFile(int folder, const char* name) {
    FileDescriptor file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    char buffer[1024];
    std::size_t used = 0;
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer + used, sizeof buffer - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return std::string(buffer, used);
        used += static_cast<std::size_t>(got);
        if (used == sizeof buffer)
            return std::nullopt;
    }
}

// The start time of a process as the system shows it ("" when there is no such process, nothing when it
// cannot be told).
std::optional<std::string> ProcessStart(long pid) {
    const std::string name = "/proc/" + std::to_string(pid) + "/stat";
    if (::access(name.c_str(), F_OK) != 0)
        return errno == ENOENT || errno == ESRCH ? std::optional<std::string>("") : std::nullopt;
    const std::optional<std::string> stat = ReadSmallFile(AT_FDCWD, name.c_str());
    // The command name, in parentheses, may hold blanks and parentheses itself; the 20th field after it is
    // the start time.
    const std::size_t nameEnd = stat.has_value() ? stat->rfind(')') : std::string::npos;
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat->substr(nameEnd + 1));
    std::string field;
    for (int i = 0; i < 20; ++i)
        if (!(fields >> field))
            return std::nullopt;
    return field;
}

// This process as a maker record names it, or nothing where the system does not show it (no /proc, or a
// /proc of another process-id namespace).
std::optional<std::string> ThisMaker() {
    char self[32];
    const ssize_t length = ::readlink("/proc/self", self, sizeof self);
    struct stat space {};
    const std::optional<std::string> boot = ReadSmallFile(AT_FDCWD, "/proc/sys/kernel/random/boot_id");
    if (length <= 0 || std::string(self, static_cast<std::size_t>(length)) != std::to_string(::getpid()) ||
        !boot.has_value() || ::stat("/proc/self/ns/pid", &space) != 0)
        return std::nullopt;
    const std::optional<std::string> start = ProcessStart(::getpid());
    if (!start.has_value() || start->empty())
        return std::nullopt;
    std::string bootId = *boot;
    while (!bootId.empty() && std::isspace(static_cast<unsigned char>(bootId.back())))
        bootId.pop_back();
    return bootId + " " + std::to_string(space.st_dev) + ":" + std::to_string(space.st_ino) + " " +
           std::to_string(::getpid()) + " " + *start + "\n";
}

void WriteMakerRecord(int folder) {
    const std::optional<std::string> maker = ThisMaker();
    FileDescriptor file(
        maker.has_value()
            ? ::openat(folder, MakerRecordName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
            : -1);
    // Without a record the folder of a host killed during an import stays: no start can prove it ended.
    if (!file.IsOpen() || !WriteAll(file.Get(), *maker))
        DBPrintf("The temporary folder's maker cannot be recorded on this file system without locks\n");
}

// Whether the maker that the folder's record names has ended: the computer has started again since, or no
// process of that number lives in this process-id namespace, or another one has the number now. A folder
// without a readable record, or whose maker lives in another namespace, counts as in use.
bool MakerHasEnded(int folder) {
    const std::optional<std::string> record = ReadSmallFile(folder, MakerRecordName);
    const std::optional<std::string> self = ThisMaker();
    if (!record.has_value() || !self.has_value())
        return false;
    std::istringstream recorded(*record);
    std::istringstream own(*self);
    std::string boot, space, start, rest, ownBoot, ownSpace;
    long pid = 0;
    if (!(recorded >> boot >> space >> pid >> start) || (recorded >> rest) || pid <= 0 ||
        !(own >> ownBoot >> ownSpace))
        return false;
    if (boot != ownBoot)
        return true;
    if (space != ownSpace)
        return false;
    const std::optional<std::string> now = ProcessStart(pid);
    return now.has_value() && *now != start;
}

} // namespace

OwnTemporaryFolder::OwnTemporaryFolder() {
    const IO::Location root = TempRoot(false);
    // A cleaner in another process may find the folder in the instant between its making and its lock, and
    // remove it: then the folder has no link left, and another one is made.
    for (int attempt = 0; attempt < 8 && !descriptor_.IsOpen(); ++attempt) {
        std::string pattern = (root.ToPath() / (std::string(OwnTemporaryFolderPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw GS::GeneralException(
                GS::UniString(("Failed to make a temporary folder: " + SystemReason(errno)).c_str(),
                              GS::CC_UTF8),
                APIERR_GENERAL);
        FileDescriptor folder(
            ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        const EntryLock lock = folder.IsOpen() ? LockIfStillThere(folder.Get()) : EntryLock::Refused;
        if (lock == EntryLock::Held || lock == EntryLock::NoLocks) {
            // Where the file system offers no locks, the import goes on without one, and the folder says
            // who made it instead.
            if (lock == EntryLock::NoLocks)
                WriteMakerRecord(folder.Get());
            descriptor_ = std::move(folder);
            location_ = IO::Location(std::filesystem::path(pattern));
        } else if (lock == EntryLock::Refused && errno != EWOULDBLOCK) {
            // A folder that cannot be locked is of no use: it goes, so that no attempt leaves one behind. One
            // whose lock a cleaner holds is that cleaner's to remove.
            ::rmdir(pattern.c_str());
        }
    }
    if (!descriptor_.IsOpen())
        throw GS::GeneralException("Failed to lock a temporary folder", APIERR_GENERAL);
    ownTemporaryFolders.push_back(location_);
}

OwnTemporaryFolder::~OwnTemporaryFolder() {
    if (!ownTemporaryFolders.empty() && ownTemporaryFolders.back() == location_)
        ownTemporaryFolders.pop_back();
    IO::fileSystem.Delete(location_);
    // The lock goes with the descriptor, after the folder.
}

int RemoveTemporaryLeftovers() {
    IO::Location root;
    if (IO::fileSystem.GetSpecialLocation(IO::FileSystem::Temporary, &root) != NoError)
        return 0;
    return RemoveUnlockedEntries(
        root.ToPath(),
        [](const std::string& name, bool isFolder) {
            return isFolder && name.size() == OwnTemporaryFolderPrefix.size() + 6 &&
                   std::string_view(name).starts_with(OwnTemporaryFolderPrefix);
        },
        MakerHasEnded);
}

int OpenWithShell(const char* verb, const char* target) {
    return ShellExecuteA(nullptr, verb, target, nullptr, nullptr, 1);
}
