#pragma once

#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

// The add-on's ways of making, testing, reading and writing files and folders.

// The location is, or has just become, a folder.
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

// Hands an address or a file to the host's shell ("Open"); the host decides what opens it.
int OpenWithShell(const char* verb, const char* target);
