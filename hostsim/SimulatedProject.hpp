#pragma once

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryPartStore.hpp"
#include "hostsim/project/BuildingElements.hpp"
#include "hostsim/project/ProjectDataBlocks.hpp"
#include "hostsim/project/ProjectFile.hpp"
#include "hostsim/project/ProjectInformation.hpp"
#include "hostsim/project/ProjectStoreys.hpp"

#include "HostInterface/LibraryRecords.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace hostsim {

// A project open in the simulated host: its folder on disk, its embedded library inside that folder, the
// libraries loaded besides it, and the library parts written into them; its information, storeys, walls
// and zones, and the add-on's data blocks, which a project file keeps (SaveTo, ReadFrom).
class SimulatedProject {
public:
    static constexpr const char* EmbeddedLibraryFolderName = "Embedded Library";

    SimulatedProject(std::filesystem::path folder, std::string name);
    SimulatedProject(const SimulatedProject&) = delete;
    SimulatedProject& operator=(const SimulatedProject&) = delete;

    const std::string& Name() const { return name_; }
    const std::filesystem::path& Folder() const { return folder_; }
    const EmbeddedLibrary& Library() const { return library_; }
    LibraryPartStore& Parts() { return parts_; }
    const LibraryPartStore& Parts() const { return parts_; }

    ProjectDataBlocks& Blocks() { return blocks_; }
    const ProjectDataBlocks& Blocks() const { return blocks_; }
    ProjectInformation& Information() { return information_; }
    const ProjectInformation& Information() const { return information_; }
    ProjectStoreys& Storeys() { return storeys_; }
    const ProjectStoreys& Storeys() const { return storeys_; }
    BuildingElements& Elements() { return elements_; }
    const BuildingElements& Elements() const { return elements_; }

    // Writes the project file and makes it the project's file. Throws std::runtime_error when it cannot.
    void SaveTo(const std::filesystem::path& file);
    // Reads a project file into this project (made for it, still empty) and makes it the project's file.
    // Throws std::runtime_error when it cannot.
    void ReadFrom(const std::filesystem::path& file);

    // Loads another library (a folder of its own) after those loaded so far.
    void AddLoadedLibrary(const std::string& name, const std::filesystem::path& folder);
    // Without it listed, the host reports no embedded library (index -1), as for a project that has none.
    void SetEmbeddedLibraryListed(bool listed);

    // The loaded libraries in order, and the index of the embedded one among them or -1.
    GSErrCode Libraries(GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) const;

private:
    struct LoadedLibrary {
        std::string name;
        std::filesystem::path folder;
        bool embedded = false;
    };

    std::filesystem::path folder_;
    std::string name_;
    EmbeddedLibrary library_;
    LibraryPartStore parts_{library_};
    std::vector<LoadedLibrary> loaded_;
    bool embeddedListed_ = true;
    ProjectDataBlocks blocks_;
    ProjectInformation information_;
    ProjectStoreys storeys_;
    BuildingElements elements_;

    ProjectFileContents FileContents();
};

} // namespace hostsim
