#pragma once

#include "services/FileDescriptor.hpp"

#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

#include <optional>
#include <string>
#include <string_view>

// The add-on's ways of making, testing, reading and writing files and folders.

// The location is, or has just become, a folder: one that another process made a moment ago counts.
bool EnsureFolderExists(const IO::Location& location);
// The location is, or has just become, a plain file.
bool EnsureFileExists(const IO::Location& location);
// An empty plain file now stands at the location (an existing file is replaced; a folder is refused).
bool RecreateFile(const IO::Location& location);
// Something may exist there: only a clear "not found" counts as missing.
bool LocationExists(const IO::Location& location);

// Creates the folders of a "/"-separated relative path below a special location, all but the last
// component, and returns the location of the last one (the caller owns it), or null when the special
// location is unavailable. Throws GS::GSException "Failed to ensure directory <name>" (-7003) when a folder
// cannot be made.
IO::Location* EnsureFolderPath(int specialLocationId, const GS::UniString& relativePath);

// A file location in the temporary folder that nothing uses yet; nothing is created. Both throw
// GS::GeneralException when the host offers no temporary folder or no free name is left in it.
IO::Location MakeTempFileLocation(const GS::UniString& extension, bool alternative = false);
// A new, empty folder in the temporary folder.
IO::Location MakeTempFolder(bool alternative = false);

// The whole file in a new memory handle, or null for an empty or unreadable file.
GSHandle ReadFileToHandle(const IO::Location& location);
// The whole file decoded with the character code; empty for an empty file.
GS::UniString ReadFileToString(const IO::Location& location, GS::CharCode code);
bool WriteHandleToFile(const IO::Location& location, GSConstHandle handle);

// Replaces the file at the location with the bytes, or creates it, whole or not at all: the bytes go to a
// temporary file in the same folder (".<name>.<number>.writing"), which is flushed to disk and renamed over
// the file; then the folder is flushed too (when that fails, the debug output says so: the new file stands in
// its place by then). The writer holds a lock on its temporary file until the rename, so that
// RemoveEndedWrites in any process leaves it alone. Another process never finds the file missing, empty or
// cut short, and a process killed at any instant leaves the old file or the new one. A replaced file keeps
// its permissions. A file its owner made read-only, or anything but a plain file, is not replaced. Every
// step is checked: the answer is nothing when the file was written, otherwise why it was not, in words for
// the user ("it is write-protected", "the new text cannot be written: No space left on device"); then the
// old file, or at a first write no file, is there as it was.
std::optional<std::string> WriteFileWhole(const IO::Location& location, std::string_view bytes);

// Removes the temporary files that WriteFileWhole's writes of this file left when their writers ended (a
// host killed mid-write): never one whose writer still holds its lock, whatever its process number. Gives the
// number of files removed.
int RemoveEndedWrites(const IO::Location& location);

// An exclusive lock on a folder while the object lives, so that processes that read, change and write a
// file of that folder (hosts sharing one settings folder) take their turns. It waits two seconds at most for
// another holder (a host stopped while it holds the lock must not freeze the caller's main loop). Where the
// folder's file system offers no locks at all, the work goes on without one.
class FolderLock {
public:
    explicit FolderLock(const IO::Location& folder);
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool Held() const { return held_; }
    // Why the folder's file is not to be written now, in words for the user ("another host holds its lock");
    // nothing when the lock is held or the file system offers none.
    const std::optional<std::string>& Refusal() const { return refusal_; }

private:
    FileDescriptor descriptor_;
    bool held_ = false;
    std::optional<std::string> refusal_;
};

// A folder of the add-on's own inside the host's temporary folder, for one piece of work (an import). While
// it lives, MakeTempFileLocation and MakeTempFolder called on the same thread make their entries inside it,
// and it stays locked, so that RemoveTemporaryLeftovers in this or another process leaves it alone. Where the
// file system offers no locks, it goes on without one and names its maker in a record inside it instead. It
// is removed with everything it holds when it ends. Throws GS::GeneralException when it cannot be made; then
// no folder of it is left.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder();
    ~OwnTemporaryFolder();
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

    const IO::Location& Location() const { return location_; }

private:
    IO::Location location_;
    FileDescriptor descriptor_;
};

// The names of OwnTemporaryFolder's folders begin with this, followed by six characters.
inline constexpr std::string_view OwnTemporaryFolderPrefix = "VeltranoAddOn-";

// Removes, with everything in them, the folders of OwnTemporaryFolder that processes which have ended left
// in the host's temporary folder (a host killed during an import): never a folder whose lock a living
// process holds, never an entry the add-on did not make. Where the file system offers no locks, a folder goes
// only when its maker's record shows that the maker has ended (the computer started again since, or its
// process is gone from this process-id namespace); one without a readable record, or whose maker is in
// another namespace, stays. Gives the number of folders removed.
int RemoveTemporaryLeftovers();

// Hands an address or a file to the host's shell ("Open"); the host decides what opens it.
int OpenWithShell(const char* verb, const char* target);
