#pragma once

#include "hostsim/EmbeddedLibrary.hpp"
#include "hostsim/LibraryPartStore.hpp"
#include "hostsim/project/AttributeStore.hpp"
#include "hostsim/project/BuildingElements.hpp"
#include "hostsim/project/ClassificationStore.hpp"
#include "hostsim/project/ProjectDataBlocks.hpp"
#include "hostsim/project/ProjectFile.hpp"
#include "hostsim/project/ProjectInformation.hpp"
#include "hostsim/project/ProjectStoreys.hpp"
#include "hostsim/project/PropertyStore.hpp"
#include "hostsim/project/UndoHistory.hpp"

#include "HostInterface/LibraryRecords.hpp"

#include "GSRoot/Guid.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace hostsim {

// A project open in the simulated host: its folder on disk, its embedded library inside that folder, the
// libraries loaded besides it, the library parts written into them, its attributes with their
// classifications and property values, its classification systems and property definitions, and its undo
// history; its information, storeys, walls and zones, and the add-on's data blocks, which a project file
// keeps (SaveTo, ReadFrom).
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
    AttributeStore& Attributes() { return attributes_; }
    const AttributeStore& Attributes() const { return attributes_; }
    ClassificationStore& Classifications() { return classifications_; }
    const ClassificationStore& Classifications() const { return classifications_; }
    PropertyStore& Properties() { return properties_; }
    const PropertyStore& Properties() const { return properties_; }
    UndoHistory& History() { return history_; }
    const UndoHistory& History() const { return history_; }

    // An attribute's classification and property values, checked against the classification items and
    // property definitions. An attribute holds one item per system; a new item of a system replaces the
    // old one. A value must have its definition's value type, and a definition that is available for
    // certain classification items only takes values on attributes classified under one of them.
    GSErrCode AttributeClassifications(const HostAttribute* attribute,
                                       GS::Array<GS::Pair<API_Guid, API_Guid>>* systemAndItem) const;
    GSErrCode ClassifyAttribute(const HostAttribute* attribute, const API_Guid* item);
    GSErrCode WriteAttributeProperty(const HostAttribute* attribute, const HostProperty* property);

    // Where the texture import keeps the images of the textures it imports, inside the embedded library.
    static constexpr const char* ImportedImageFolder = "veltrano/rawimages";
    // The image of the given kind ("albedo", ...) that an import of the texture put into the embedded
    // library, or nothing.
    std::optional<std::filesystem::path> ImportedTextureImage(const GS::Guid& textureId,
                                                              const std::string& kind = "albedo") const;
    // Puts a surface with the name into the project whose texture is the imported texture's image of that
    // kind, as a user who applies the texture to a new surface. HostErr_NotFound when the texture's image
    // is not in the embedded library; otherwise as AttributeStore::AddSurface.
    GSErrCode AddSurfaceWithImportedTexture(const std::string& name, const GS::Guid& textureId,
                                            Int32* index = nullptr, const std::string& kind = "albedo");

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
    UndoHistory history_;
    AttributeStore attributes_{history_};
    ClassificationStore classifications_{history_};
    PropertyStore properties_{history_};
    std::vector<LoadedLibrary> loaded_;
    bool embeddedListed_ = true;
    ProjectDataBlocks blocks_;
    ProjectInformation information_;
    ProjectStoreys storeys_;
    BuildingElements elements_;

    ProjectFileContents FileContents();
};

} // namespace hostsim
