#pragma once

#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

namespace veltrano::services {

// The embedded library's root folder as the host lists it. Answers the host's error, or HostErr_NotFound
// when the project has no embedded library.
int GetEmbeddedLibraryRoot(IO::Location* root);

// Makes the folders of a "/"-separated path below `location`, one level per piece, and leaves `location` at
// the last one. Only the last level's answer counts: the earlier ones may exist already or fail, which the
// last one then shows. Empty pieces are passed over; a piece that is "." or "..", or holds a backslash, is
// refused (HostErr_BadParameter) before anything is made.
int MakeLibraryFolders(const GS::UniString& relativePath, IO::Location* location);

} // namespace veltrano::services
