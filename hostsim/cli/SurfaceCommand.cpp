#include "hostsim/cli/SurfaceCommand.hpp"

#include "hostsim/SimulatedHost.hpp"
#include "hostsim/cli/ImportCommand.hpp"

#include "import/LibraryPartWriter.hpp"
#include "import/TextureImporter.hpp"
#include "upkeep/BuildingMaterialService.hpp"
#include "upkeep/ClassificationService.hpp"

#include "GSRoot/Guid.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace hostsim::cli {

namespace {

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The building material as the command prints it, one line per field.
std::string MaterialText(const StoredAttribute& material, const SimulatedProject& project) {
    std::string text = "building material " + std::to_string(material.index) + ": " + material.name + "\n";
    text += "  surface: " + (material.surfaceOverride != 0 ? std::to_string(material.surfaceIndex) : "own") +
            "\n";
    text += "  manufacturer: " + (material.manufacturer ? material.manufacturer->ToUtf8() : "none") + "\n";
    text += "  KODE13: " + Number(material.technicalValue13) + "\n";
    text += "  KODE11: " + Number(material.technicalValue11) + "\n";
    for (const auto& [system, item] : material.classifications) {
        const HostClassificationSystem* storedSystem = project.Classifications().FindSystem(system);
        const StoredClassificationItem* storedItem = project.Classifications().FindItem(item);
        text += "  classification: " + (storedSystem ? storedSystem->name.ToUtf8() : "?") + " / " +
                (storedItem ? storedItem->record.name.ToUtf8() : "?") + "\n";
    }
    for (const StoredPropertyValue& value : material.properties) {
        const HostPropertyDefinition* definition = project.Properties().FindDefinition(value.definition);
        text += "  property: " +
                (definition ? definition->name.ToUtf8() + " (" + definition->description.ToUtf8() + ")"
                            : std::string("?")) +
                " = " + value.value.text.ToUtf8() + "\n";
    }
    text += "  add-on data: " + (material.addOnData ? material.addOnData->bytes : std::string("none")) + "\n";
    return text;
}

} // namespace

int RunSurfaceCommand(const SurfaceOptions& options, std::ostream& out) {
    // A project left there by an earlier run would mix its files into this one's library.
    if (!IsNewOrEmptyFolder(options.root))
        throw std::invalid_argument("the root folder must be new or empty: " + options.root.string());

    SimulatedHost host(options.root);
    RegisterMessageWindow(out);
    SimulatedProject& project = host.Project();
    out << "project: " << project.Folder().string() << "\n";
    out << "import: " << options.address << std::endl;
    const std::size_t firstCall = host.Calls().Calls().size();
    const bool imported =
        veltrano::services::TextureImporter::ImportFromUrl(GS::UniString(options.address, GS::CC_UTF8));
    // The unpacking prints its progress through the C library; it goes before what follows.
    std::fflush(stdout);
    ForgetMessageWindow();
    out << "result: " << (imported ? "true" : "false") << "\n";
    const StoredPart* part = imported ? WrittenPart(host, firstCall) : nullptr;
    const StoredSection* keywords =
        part != nullptr ? part->FindSection(veltrano::services::KeywordsSection) : nullptr;
    GS::Guid textureId;
    if (keywords == nullptr || !GS::Guid::TryParse(GS::UniString(keywords->data), textureId)) {
        out << "texture: none" << std::endl;
        return 1;
    }
    out << "texture: " << textureId.ToUniString().ToUtf8() << "\n";

    bool allPlaced = true;
    for (const std::string& name : options.names) {
        Int32 index = 0;
        const GSErrCode placed = project.AddSurfaceWithImportedTexture(name, textureId, &index);
        allPlaced = allPlaced && placed == NoError;
        if (placed != NoError) {
            out << "surface " << name << ": refused (" << placed << ")\n";
            continue;
        }
        const StoredAttribute* surface = project.Attributes().Find(HostAttributeType_Surface, index);
        out << "surface " << index << ": " << name << ", texture "
            << project.Library().RelativePath(IO::Location(*surface->texture)).value_or("outside") << "\n";
    }

    // What the add-on does on the host's surface-check event, in a project it has not checked yet.
    veltrano::services::BuildingMaterialService::ResetSurfaceCount();
    veltrano::services::ClassificationService::ResetInstance();
    veltrano::services::BuildingMaterialService::getInstance()->CheckSurfaces();

    const auto materials = project.Attributes().OfType(HostAttributeType_BuildingMaterial);
    for (const StoredAttribute* material : materials)
        out << MaterialText(*material, project);
    out << "undo steps:";
    for (const UndoHistory::Step& step : project.History().Steps())
        out << " " << step.name;
    out << std::endl;
    return allPlaced && materials.size() == options.names.size() ? 0 : 1;
}

} // namespace hostsim::cli
