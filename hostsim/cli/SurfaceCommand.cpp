/*
 * Imports a texture from an address into a fresh simulated project, adds one surface per requested
 * name carrying that texture, then runs the add-on's building-material check and prints what it
 * made. The texture's GUID is read from the keywords section of the library part the import wrote,
 * found from the call log after the count taken before the import. Without that GUID the run stops
 * with 1 before any surface is made. Success needs every surface placed and exactly as many
 * building materials as names.
 */
#include "hostsim/cli/SurfaceCommand.hpp"

#include "hostsim/SimulatedHost.hpp"
#include "hostsim/cli/ImportCommand.hpp"
#include "hostsim/cli/ImportReport.hpp"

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

int RunSurfaceCommand(const SurfaceOptions& options, std::ostream& out) {
    // A project left there by an earlier run would mix its files into this one's library.
    if (!IsNewOrEmptyFolder(options.root))
        throw std::invalid_argument("the root folder must be new or empty: " + options.root.string());

    SimulatedHost host(options.root);
    RegisterMessageWindow(out);
    SimulatedProject& project = host.Project();
    out << "project: " << project.Folder().string() << "\n";
    out << "import: " << options.address << std::endl;
    // The number of calls logged before the import; WrittenPart gets it so the part is sought
    // among the calls made from here on.
    const std::size_t firstCall = host.Calls().Calls().size();
    const bool imported =
        veltrano::services::TextureImporter::ImportFromUrl(GS::UniString(options.address, GS::CC_UTF8));
    // The unpacking prints its progress through the C library; it goes before what follows.
    std::fflush(stdout);
    // The message window is registered only around the import; the lines after this go to `out`
    // directly.
    ForgetMessageWindow();
    out << "result: " << (imported ? "true" : "false") << "\n";
    const StoredPart* part = imported ? WrittenPart(host, firstCall) : nullptr;
    const StoredSection* keywords =
        part != nullptr ? part->FindSection(veltrano::services::KeywordsSection) : nullptr;
    GS::Guid textureId;
    // A failed import, a part without a keywords section or a text that does not parse as a GUID
    // all end here with "texture: none" and 1.
    if (keywords == nullptr || !GS::Guid::TryParse(GS::UniString(keywords->data), textureId)) {
        out << "texture: none" << std::endl;
        return 1;
    }
    out << "texture: " << textureId.ToUniString().ToUtf8() << "\n";

    bool allPlaced = true;
    for (const std::string& name : options.names) {
        Int32 index = 0;
        const GSErrCode placed = project.AddSurfaceWithImportedTexture(name, textureId, &index);
        // A refused surface does not stop the loop: the remaining names are still placed, but the
        // exit code becomes 1.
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
    // Both resets come before CheckSurfaces, so a surface count or classification instance left
    // from other work does not carry into this check.
    veltrano::services::ClassificationService::ResetInstance();
    veltrano::services::BuildingMaterialService::getInstance()->CheckSurfaces();

    const auto materials = project.Attributes().OfType(HostAttributeType_BuildingMaterial);
    for (const StoredAttribute* material : materials)
        out << MaterialText(*material, project);
    out << "undo steps:";
    for (const UndoHistory::Step& step : project.History().Steps())
        out << " " << step.name;
    out << std::endl;
    // Example: names {A, B}, both placed but only one building material made, gives 1; both placed
    // and two materials gives 0.
    return allPlaced && materials.size() == options.names.size() ? 0 : 1;
}

} // namespace hostsim::cli
