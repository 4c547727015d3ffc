#pragma once

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryPartStore.hpp"

#include "HostInterface/LibraryRecords.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace hostsim {

// A project open in the simulated host: its folder on disk, its embedded library inside that folder, the
// libraries loaded besides it, and the library parts written into them.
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
};

} // namespace hostsim
