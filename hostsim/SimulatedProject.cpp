#include "hostsim/SimulatedProject.hpp"

#include "HostInterface/HostErrors.hpp"

namespace hostsim {

SimulatedProject::SimulatedProject(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), library_(folder_ / EmbeddedLibraryFolderName) {
    loaded_.push_back(LoadedLibrary{EmbeddedLibraryFolderName, library_.Root(), true});
}

ProjectFileContents SimulatedProject::FileContents() {
    return ProjectFileContents{&blocks_, &information_, &storeys_, &elements_};
}

void SimulatedProject::SaveTo(const std::filesystem::path& file) {
    SaveProjectFile(file, FileContents());
    information_.file = std::filesystem::absolute(file);
}

void SimulatedProject::ReadFrom(const std::filesystem::path& file) {
    LoadProjectFile(file, FileContents());
    information_.file = std::filesystem::absolute(file);
}

void SimulatedProject::AddLoadedLibrary(const std::string& name, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    loaded_.push_back(LoadedLibrary{name, folder, false});
}

void SimulatedProject::SetEmbeddedLibraryListed(bool listed) {
    embeddedListed_ = listed;
}

GSErrCode SimulatedProject::Libraries(GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) const {
    if (libraries == nullptr || embeddedIndex == nullptr)
        return HostErr_BadParameter;
    libraries->Clear();
    *embeddedIndex = -1;
    for (const auto& library : loaded_) {
        if (library.embedded && !embeddedListed_)
            continue;
        if (library.embedded)
            *embeddedIndex = static_cast<Int32>(libraries->GetSize());
        libraries->Push(API_LibraryInfo{IO::Location(library.folder), GS::UniString(library.name)});
    }
    return NoError;
}

} // namespace hostsim
