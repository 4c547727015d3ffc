#pragma once

#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

namespace veltrano::services {

// The embedded library's root folder as the host lists it. Answers the host's error, or HostErr_NotFound
// when the project has no embedded library.
int GetEmbeddedLibraryRoot(IO::Location* root);

// How long a library folder's name may be, in bytes of UTF-8: well within what the host's file systems
// take for one name, with room for the whole path.
constexpr USize MaxLibraryFolderNameBytes = 120;

// The text made into one folder name that the host's file system takes: a separator ("/" or "\\") or a
// control character becomes "_", a name that is empty, "." or ".." becomes "_", and a name longer than
// MaxLibraryFolderNameBytes is cut after its last whole character that fits. Any other text, accents,
// quotes and emoji included, stays as it is.
GS::UniString LibraryFolderName(const GS::UniString& text);

// Makes the folders of a "/"-separated path below `location`, one level per piece, and leaves `location` at
// the last one. Only the last level's answer counts: the earlier ones may exist already or fail, which the
// last one then shows. Empty pieces are passed over; a piece that is "." or "..", or holds a backslash, is
// refused (HostErr_BadParameter) before anything is made.
int MakeLibraryFolders(const GS::UniString& relativePath, IO::Location* location);

} // namespace veltrano::services
