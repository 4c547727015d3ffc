/*
 * Implements the simulated project's members. The constructor places the embedded library inside
 * the project folder and records it as the first loaded library. Saving and reading pass a view of
 * four members to the project file functions, then record the file's absolute path. Libraries
 * reports the loaded list and can hide the embedded entry. The attribute calls look up the stored
 * attribute and the referenced item or definition before changing the attribute store. The
 * imported-texture lookup searches a folder of the embedded library by file stem.
 */
#include "hostsim/SimulatedProject.hpp"

#include "HostInterface/HostErrors.hpp"

#include <algorithm>
#include <system_error>

namespace hostsim {

// library_ is built from the member folder_, not the parameter, which has been moved from by then;
// this works because folder_ is declared before library_.
SimulatedProject::SimulatedProject(std::filesystem::path folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)), library_(folder_ / EmbeddedLibraryFolderName) {
    // Flagged as embedded, so Libraries can recognise this entry by the flag rather than by its
    // position.
    loaded_.push_back(LoadedLibrary{EmbeddedLibraryFolderName, library_.Root(), true});
}

ProjectFileContents SimulatedProject::FileContents() {
    // The view points into this project's own members, so it is valid only while the project
    // lives.
    return ProjectFileContents{&blocks_, &information_, &storeys_, &elements_};
}

void SimulatedProject::SaveTo(const std::filesystem::path& file) {
    SaveProjectFile(file, FileContents());
    // Set only after SaveProjectFile returns; when it throws, the project keeps its previous file.
    // Making it absolute keeps it meaningful if the working directory changes later.
    information_.file = std::filesystem::absolute(file);
}

void SimulatedProject::ReadFrom(const std::filesystem::path& file) {
    LoadProjectFile(file, FileContents());
    // As in SaveTo, the file is recorded only once loading succeeded.
    information_.file = std::filesystem::absolute(file);
}

void SimulatedProject::AddLoadedLibrary(const std::string& name, const std::filesystem::path& folder) {
    // An existing folder is accepted. A failure throws before anything is pushed. Nothing checks
    // for repeated names or folders, so adding one twice lists it twice.
    std::filesystem::create_directories(folder);
    loaded_.push_back(LoadedLibrary{name, folder, false});
}

void SimulatedProject::SetEmbeddedLibraryListed(bool listed) {
    embeddedListed_ = listed;
}

GSErrCode SimulatedProject::Libraries(GS::Array<API_LibraryInfo>* libraries, Int32* embeddedIndex) const {
    // On a bad parameter, both outputs are left untouched.
    if (libraries == nullptr || embeddedIndex == nullptr)
        return HostErr_BadParameter;
    libraries->Clear();
    *embeddedIndex = -1;
    // For example, with loaded_ holding the embedded library, A and B: listed gives three entries
    // and index 0; unlisted gives A, B and -1.
    for (const auto& library : loaded_) {
        if (library.embedded && !embeddedListed_)
            continue;
        // The index is taken before the Push, so it is the position that the entry receives.
        if (library.embedded)
            *embeddedIndex = static_cast<Int32>(libraries->GetSize());
        libraries->Push(API_LibraryInfo{IO::Location(library.folder), GS::UniString(library.name)});
    }
    return NoError;
}

GSErrCode
SimulatedProject::AttributeClassifications(const HostAttribute* attribute,
                                           GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem) const {
    if (attribute == nullptr || systemAndItem == nullptr)
        return HostErr_BadParameter;
    const StoredAttribute* stored = attributes_.Find(attribute);
    if (stored == nullptr)
        return HostErr_NotFound;
    // Cleared only after the lookup succeeds, so on HostErr_NotFound the caller's array keeps its
    // old contents.
    systemAndItem->Clear();
    for (const auto& pair : stored->classifications)
        systemAndItem->Push(pair);
    return NoError;
}

GSErrCode SimulatedProject::ClassifyAttribute(const HostAttribute* attribute, const API_Guid* item) {
    if (attribute == nullptr || item == nullptr)
        return HostErr_BadParameter;
    const StoredAttribute* stored = attributes_.Find(attribute);
    const StoredClassificationItem* classification = classifications_.FindItem(*item);
    if (stored == nullptr || classification == nullptr)
        return HostErr_NotFound;
    // The caller names only the item; its system comes from the classification store.
    attributes_.SetClassification(stored->typeId, stored->index, classification->system, *item);
    return NoError;
}

GSErrCode SimulatedProject::WriteAttributeProperty(const HostAttribute* attribute,
                                                   const HostProperty* property) {
    if (attribute == nullptr || property == nullptr)
        return HostErr_BadParameter;
    const StoredAttribute* stored = attributes_.Find(attribute);
    const HostPropertyDefinition* definition = properties_.FindDefinition(property->definition.guid);
    if (stored == nullptr || definition == nullptr)
        return HostErr_NotFound;
    // A value of the wrong type counts as a bad parameter, not as a missing definition.
    if (property->value.type != definition->valueType)
        return HostErr_BadParameter;
    // An empty availability list makes the definition available on every attribute. A non-empty
    // one refuses any attribute with no classification.
    if (!definition->availability.IsEmpty()) {
        // Only each classification's item (pair.second) is compared. For example, an attribute
        // classified under item X against availability {Y, X} is available.
        const bool available = std::any_of(stored->classifications.begin(), stored->classifications.end(),
                                           [&](const auto& pair) {
                                               for (const API_Guid& item : definition->availability)
                                                   if (item == pair.second)
                                                       return true;
                                               return false;
                                           });
        if (!available)
            return HostErr_Refused;
    }
    attributes_.SetProperty(stored->typeId, stored->index, definition->guid, property->value);
    return NoError;
}

std::optional<std::filesystem::path> SimulatedProject::ImportedTextureImage(const GS::Guid& textureId,
                                                                            const std::string& kind) const {
    const std::filesystem::path folder = library_.Root() / ImportedImageFolder;
    // For example, a texture id with kind "albedo" matches files named "<id text>_albedo" with any
    // extension.
    const std::string stem = textureId.ToUniString().ToUtf8() + "_" + kind;
    // With the error code, a missing or unreadable folder ends the loop empty instead of throwing,
    // so the result is nullopt.
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().stem() == stem)
            found.push_back(entry.path());
    if (found.empty())
        return std::nullopt;
    // When several extensions match, the lexicographically smallest path wins, so the choice does
    // not depend on directory order.
    std::sort(found.begin(), found.end());
    return found.front();
}

GSErrCode SimulatedProject::AddSurfaceWithImportedTexture(const std::string& name, const GS::Guid& textureId,
                                                          Int32* index, const std::string& kind) {
    const std::optional<std::filesystem::path> image = ImportedTextureImage(textureId, kind);
    if (!image)
        return HostErr_NotFound;
    // Only an existing image reaches the attribute store.
    return attributes_.AddSurface(name, *image, index);
}

} // namespace hostsim
