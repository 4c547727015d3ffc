#pragma once

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryPartStore.hpp"
#include "hostsim/SimulatedProject.hpp"

#include <filesystem>
#include <string>
#include <vector>

// What the command-line host prints about the project after an import.
namespace hostsim::cli {

// Every folder and file below root, one per line, indented by two spaces per level below `indent`, sorted
// by name; a folder's name ends in "/". Symbolic links are listed, not followed. Empty for a missing root.
std::string LibraryTreeText(const std::filesystem::path& root, int indent = 1);

// What one step changed in the library below root, as LibraryTreeText shows a tree: the given files, and
// the given folders with everything in them, each under its folders from the root down; nothing else of
// the library. Paths outside root are left out; empty when nothing is left.
std::string LibraryChangesText(const std::filesystem::path& root,
                               const std::vector<std::filesystem::path>& files,
                               const std::vector<std::filesystem::path>& folders);

// The debug output's text, one "debug output: " line for each of its lines (a last line without its line
// break included); empty for an empty text.
std::string DebugLinesText(const std::string& debugText);

// The part's name, library folder, unique id and sections (type, size and what it holds), one per line.
std::string PartText(const StoredPart& part, const EmbeddedLibrary& library);

// The building material, one line per field: surface, manufacturer, technical values, classifications,
// properties and the add-on's data.
std::string MaterialText(const StoredAttribute& material, const SimulatedProject& project);

} // namespace hostsim::cli
