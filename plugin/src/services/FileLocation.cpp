#include "services/FileLocation.hpp"

#include "GSRoot/DebugPrint.hpp"
#include "GSRoot/Exceptions.hpp"
#include "InputOutput/File.hpp"
#include "InputOutput/FileSystem.hpp"
#include "InputOutput/Folder.hpp"
#include "Shell/ShellExecute.hpp"

#include "services/PausePoint.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int AccessDeniedTreatment = 2;
}

bool EnsureFolderExists(const IO::Location& location) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode err = IO::fileSystem.GetType(location, &type);
    if (err == IO::FileNotFound)
        return IO::fileSystem.CreateFolder(location, AccessDeniedTreatment) == NoError;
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

// A descriptor that closes itself.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return descriptor_; }
    // Closes now, so that the answer can be checked; -1 with errno set when closing failed.
    int Close() {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Removes the temporary files that writes of this file left when their processes were killed; those of
// living processes are theirs to finish.
void RemoveWritesOfEndedProcesses(const std::filesystem::path& folder, const std::string& name) {
    const std::string head = "." + name + ".";
    const std::string tail = ".writing";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string entryName = entry.path().filename().string();
        if (entryName.size() <= head.size() + tail.size() || !entryName.starts_with(head) ||
            !entryName.ends_with(tail))
            continue;
        const std::string number =
            entryName.substr(head.size(), entryName.size() - head.size() - tail.size());
        char* end = nullptr;
        const long pid = std::strtol(number.c_str(), &end, 10);
        if (end == nullptr || *end != '\0' || pid <= 0)
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            ::unlink(entry.path().c_str());
    }
}

// How long FolderLock waits for another holder, and how often it looks again meanwhile.
constexpr auto FolderLockWait = std::chrono::seconds(10);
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
    const std::filesystem::path temporary =
        folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + ".writing");
    ::unlink(temporary.c_str()); // one left by an earlier process of the same number
    RemoveWritesOfEndedProcesses(folder, target.filename().string());
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (file.Get() < 0)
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
    if (file.Close() != 0)
        return fail("the new file cannot be closed");
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail("the new file cannot take the old one's place");
    PausePoint("file write: renamed");

    // The rename itself lives in the folder; until the folder is flushed, a power cut may undo it. The new
    // file has taken the old one's place by now, so a folder that cannot be flushed does not make the write
    // a failed one (whose promise is the old file, as it was); it is told in the debug output.
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.Get() < 0 || (::fsync(directory.Get()) != 0 && errno != EINVAL))
        DBPrintf("The folder of %s cannot be flushed to disk after its new version took its place: %s\n",
                 target.c_str(), SystemReason(errno).c_str());
    return std::nullopt;
}

FolderLock::FolderLock(const IO::Location& folder) {
    descriptor_ = ::open(folder.ToPath().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor_ < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + FolderLockWait;
    while (!(held_ = ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) && errno == EWOULDBLOCK &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(FolderLockPoll);
}

FolderLock::~FolderLock() {
    if (descriptor_ >= 0)
        ::close(descriptor_); // releases the lock
}

OwnTemporaryFolder::OwnTemporaryFolder() {
    const IO::Location root = TempRoot(false);
    // A cleaner in another process may find the folder in the instant between its making and its lock, and
    // remove it: then the folder has no link left, and another one is made.
    for (int attempt = 0; attempt < 8 && descriptor_ < 0; ++attempt) {
        std::string pattern = (root.ToPath() / (std::string(OwnTemporaryFolderPrefix) + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw GS::GeneralException(
                GS::UniString(("Failed to make a temporary folder: " + SystemReason(errno)).c_str(),
                              GS::CC_UTF8),
                APIERR_GENERAL);
        const int descriptor = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat info {};
        if (descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(descriptor, &info) == 0 && info.st_nlink > 0) {
            descriptor_ = descriptor;
            location_ = IO::Location(std::filesystem::path(pattern));
        } else if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    if (descriptor_ < 0)
        throw GS::GeneralException("Failed to lock a temporary folder", APIERR_GENERAL);
    ownTemporaryFolders.push_back(location_);
}

OwnTemporaryFolder::~OwnTemporaryFolder() {
    if (!ownTemporaryFolders.empty() && ownTemporaryFolders.back() == location_)
        ownTemporaryFolders.pop_back();
    IO::fileSystem.Delete(location_);
    ::close(descriptor_);
}

int RemoveTemporaryLeftovers() {
    IO::Location root;
    if (IO::fileSystem.GetSpecialLocation(IO::FileSystem::Temporary, &root) != NoError)
        return 0;
    std::vector<std::filesystem::path> candidates;
    IO::Folder(root, IO::Folder::Fail).Enumerate([&](const IO::Name& name, bool isFolder) {
        const std::string text = name.ToString().ToCStr(GS::CC_System);
        if (isFolder && text.size() == OwnTemporaryFolderPrefix.size() + 6 &&
            std::string_view(text).starts_with(OwnTemporaryFolderPrefix))
            candidates.push_back(root.ToPath() / text);
    });
    int removed = 0;
    for (const std::filesystem::path& candidate : candidates) {
        Descriptor folder(::open(candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // A folder of another user is not one this add-on made; a folder whose lock is held is in use.
        if (folder.Get() < 0 || ::fstat(folder.Get(), &info) != 0 || info.st_uid != ::geteuid() ||
            ::flock(folder.Get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        if (IO::fileSystem.Delete(IO::Location(candidate)) == NoError)
            ++removed;
    }
    return removed;
}

int OpenWithShell(const char* verb, const char* target) {
    return ShellExecuteA(nullptr, verb, target, nullptr, nullptr, 1);
}
