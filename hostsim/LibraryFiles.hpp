#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hostsim {

// A file or folder descriptor that closes itself.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return descriptor_; }
    bool IsOpen() const { return descriptor_ >= 0; }
    // Closes now, so that the answer can be checked (a write may fail only then); false when closing failed.
    bool Close();

private:
    int descriptor_ = -1;
};

// Writes what `produce` hands to the writer it is given (in as many pieces as it likes; it answers false
// when its source fails) to the descriptor, every byte, and flushes it to disk; false when any step fails.
using ChunkWriter = std::function<bool(std::string_view)>;
bool WriteFlushed(const Descriptor& out, const std::function<bool(const ChunkWriter&)>& produce);
// Writes a new file at `path` as WriteFlushed does, replacing what an ended writer left there. False when
// any step fails, with nothing left at `path`.
bool WriteFlushedFile(const std::filesystem::path& path, const std::function<bool(const ChunkWriter&)>& produce);
// The file's bytes copied to a new file at `copy`, flushed, as WriteFlushedFile does.
bool CopyFlushedFile(const std::filesystem::path& source, const std::filesystem::path& copy);
// Flushes a folder's entries to disk, so that a rename or removal inside it lasts.
void SyncFolder(const std::filesystem::path& folder);

// Opens the entry `name` of the folder (a folder descriptor, or AT_FDCWD for a path) read-only, without
// following a link at its end and without waiting on a FIFO or a device: such an entry is opened without
// blocking and refused, like a link. Only a regular file, or a folder with `folderToo`, opens; closed
// otherwise, with errno ELOOP for a link and ENODEV for any other kind.
Descriptor OpenPlainEntry(int folder, const std::string& name, bool folderToo);

// What tells one file from another: its device and inode, with its size and the time its content last
// changed, so that an inode number given again to a later file is not taken for the file it once was.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileIdentity& other) const = default;
};
// The identity of the regular file `name` in the folder (a descriptor or AT_FDCWD), without following a
// link; nothing when it is missing or anything but a regular file.
std::optional<FileIdentity> RegularFileAt(int folder, const std::string& name);
// True when the name in the folder holds the very file of that identity (a regular file, not a link).
bool HoldsFile(int folder, const std::string& name, const FileIdentity& identity);
// Removes the entry `name` of the folder, and all inside it when it is a folder, through descriptors and
// without following any link (a link is removed itself). True when it is gone (or was not there).
bool RemoveEntryAt(int folder, const std::string& name);

// How a try at a writer's lock on a hidden entry went.
enum class WriterLock {
    Held,       // the lock is now ours: no writer holds the entry (its writer ended)
    Busy,       // a living writer holds it
    Missing,    // nothing stands there (any more)
    Foreign,    // what stands there is no writer's: a link, a FIFO, a device... (left alone, never opened)
    Unreadable, // it cannot be opened (errno tells why)
    NoLocks,    // the file system offers no locks, so a living writer cannot be told from an ended one
};
// Set in a test's environment to "ENOLCK" or "EOPNOTSUPP", the library's locks fail with that error, as on
// a file system that offers none.
constexpr const char* RefuseLibraryLocksVariable = "ZV_TEST_REFUSE_LIBRARY_LOCKS";
// Tries the lock on the entry (a file or folder), without waiting; with `Held`, the descriptor that holds
// it. A writer holds the lock on what it writes under a hidden name for as long as it works on it, so that
// another host sharing the library, whatever its process ids, can tell its work from that of an ended one.
WriterLock TryWriterLock(const std::filesystem::path& entry, Descriptor& held);
// The same for the entry `name` of a folder, through the folder's descriptor.
WriterLock TryWriterLockAt(int folder, const std::string& name, Descriptor& held);

// Makes a new hidden file (or folder, with `folder`) under the name that `nameFor` gives for a writer
// number and holds its lock: the first number tried is the process id, so that the names say whose work
// they are; a name a living writer holds (a host with the same process id in another process-id namespace)
// makes the next number be tried. What an ended writer left under a name is first handed to `clearStale`
// (with its lock held, and the descriptor that holds it), which answers whether it is gone. The writer
// number taken, or nothing. Where the file system offers no locks, nothing is made (what it made goes again)
// and the answer is nothing, with errno ENOLCK: another host's start could not tell the work from an ended
// writer's.
std::optional<long>
MakeHeldEntry(const std::function<std::filesystem::path(long)>& nameFor, bool folder,
              const std::function<bool(const std::filesystem::path&, const Descriptor&)>& clearStale,
              Descriptor& held);

// Settles a folder or file that a writer set aside from its place to put a new one there: it goes back when
// the place is empty (the new one never came), and goes when the new one stands there. False when it can
// do neither; then it stays.
bool SettleAside(const std::filesystem::path& aside, const std::filesystem::path& place);

} // namespace hostsim
