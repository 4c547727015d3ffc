#pragma once

#include "GSRoot/MemoryHandle.hpp"
#include "InputOutput/Location.hpp"

// Where the project is stored. A saved project has a file; a shared project has a location on its server
// instead; an untitled project has neither. The locations belong to the caller.
struct HostProjectLocations {
    IO::Location* fileLocation = nullptr;
    IO::Location* sharedLocation = nullptr;
};

// The project's information texts, 8-bit in the system code page, zero-terminated.
struct HostProjectInfo {
    char projectName[256] = {};
    char country[256] = {};
    char city[256] = {};
    char street[256] = {};
};

struct HostStorey {
    Int16 index = 0;
    Int16 number = 0; // the storey's number as the user gave it; the ground floor is 0
    double level = 0.0;
    char name[256] = {};
};

// The project's storeys: the handle holds the HostStorey records from the first to the last index. The
// caller frees the handle.
struct HostStoreyInfo {
    Int16 firstStorey = 0;
    Int16 lastStorey = 0;
    GSHandle storeys = nullptr;
};

// A block of the add-on's own data in the project, stored under a name. A reader frees the handle.
struct HostProjectBlock {
    Int32 version = 0;
    UInt16 platformMarker = 0;
    GSHandle data = nullptr;
};
