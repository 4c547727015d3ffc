#pragma once

#include "hostsim/project/BuildingElements.hpp"
#include "hostsim/project/ProjectDataBlocks.hpp"
#include "hostsim/project/ProjectInformation.hpp"
#include "hostsim/project/ProjectStoreys.hpp"

#include <filesystem>

namespace hostsim {

// What a project file holds: the add-on's data blocks, the project information texts, the storeys and the
// elements. Where the project is stored is not part of it: that is where the file is.
struct ProjectFileContents {
    ProjectDataBlocks* blocks = nullptr;
    ProjectInformation* information = nullptr;
    ProjectStoreys* storeys = nullptr;
    BuildingElements* elements = nullptr;
};

// Writes the contents as text, one record a line, texts and bytes in hexadecimal, replacing the file.
// Throws std::runtime_error when the file cannot be written.
void SaveProjectFile(const std::filesystem::path& file, const ProjectFileContents& contents);
// Reads a file written by SaveProjectFile into empty contents. Throws std::runtime_error when the file
// cannot be read or is not a project file.
void LoadProjectFile(const std::filesystem::path& file, const ProjectFileContents& contents);

} // namespace hostsim
