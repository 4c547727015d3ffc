#pragma once

#include "HostInterface/ProjectRecords.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace hostsim {

// The project information texts a user fills in, as UTF-8.
struct ProjectInfoTexts {
    std::string projectName;
    std::string street;
    std::string city;
    std::string country;
    bool operator==(const ProjectInfoTexts& other) const = default;
};

// Where the project is stored and what the user wrote about it. An untitled project has neither a file nor
// a shared location.
class ProjectInformation {
public:
    std::optional<std::filesystem::path> file;
    std::optional<std::filesystem::path> sharedLocation;
    ProjectInfoTexts texts;

    // New location objects for what is set, owned by the caller.
    GSErrCode FileInfo(HostProjectLocations* info) const;
    // The texts, each cut to its field so that the field stays zero-terminated.
    GSErrCode InfoRecord(HostProjectInfo* info) const;
};

} // namespace hostsim
