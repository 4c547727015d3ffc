#pragma once

#include "HostInterface/FourCharCode.hpp"

#include "GSRoot/MemoryHandle.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

// One loaded library: its root folder and the name the host shows for it.
struct API_LibraryInfo {
    IO::Location location;
    GS::UniString name;
};

// Library-part types.
constexpr Int32 HostLibraryPartType_Object = 4;

// A library part as the library-part operations pass it. Zero-filled before use. Where the host puts a
// location object into the record (after HostLibraryPartAt, HostLibraryPartFind and
// HostLibraryPartFinishWrite), that object belongs to the caller, who deletes it.
struct HostLibraryPart {
    Int32 index = 0;                 // 1-based, across all loaded libraries
    Int32 typeId = 0;                // HostLibraryPartType_Object, ...
    char16_t documentName[256] = {}; // UTF-16, zero-terminated
    char16_t fileName[256] = {};
    bool isTemplate = false;
    bool isPlaceable = false;
    UInt32 ownerId = 0; // the developer id of the add-on that made the part
    IO::Location* location = nullptr;
    char ownUnId[128] = {};    // "{main}-{revision}", zero-terminated
    char parentUnId[128] = {}; // the same form
};

// Heads one section of a library part: its four-character type and 8 bytes of zero.
struct HostSectionHeader {
    GSType sectionType = 0;
    UInt32 reserved[2] = {};
};
static_assert(sizeof(HostSectionHeader) == 12);

// A picture conversion. The caller owns the source handle and both MIME texts; the host puts the result
// into a new output handle that the caller frees.
struct HostImageConversion {
    const char* sourceMimeType = nullptr;
    GSHandle sourceData = nullptr;
    const char* destinationMimeType = nullptr;
    GSHandle outputData = nullptr;
    bool keepOriginalSize = false; // 0: the host may scale the picture down
    Int32 outputResolution = 0;    // -1: the host's default
};
