#pragma once

#include "services/SingletonHolder.hpp"

#include "GSRoot/Definitions.hpp"
#include "GSRoot/UniString.hpp"

#include <memory>

namespace veltrano::services {

// Gives every surface that shows an imported brand texture a building material of its own: named like the
// surface, showing it, holding the "KODE13" and "KODE11" values of the texture's article, and (inside the
// undoable step "props") classified and given the article's technical properties by ClassificationService.
// The texture's TextureId goes into the add-on's data of the surface, which marks the surface as done, and
// of the new building material, by which the texture is found again later.
//
// A brand surface is one whose texture image lies in the brand's folder of the embedded library and whose
// file name starts with the texture's GUID and "_", as the import names the images. Surfaces of any other
// texture, or with a file name that names no GUID, are left alone; so is a brand surface whose library part
// the project does not hold (the next visit tries again).
//
// Called on the host's main thread only: on the project's surface-check event, on every new selection and
// on every tick of the surface-check timer. Nothing is thrown or reported.
class BuildingMaterialService {
public:
    // The process's one service, made on first use.
    static std::shared_ptr<BuildingMaterialService> getInstance();
    // Makes the next check visit every surface, as after a project was created or opened; does not make
    // the service.
    static void ResetSurfaceCount();

    BuildingMaterialService() = default;
    BuildingMaterialService(const BuildingMaterialService&) = delete;
    BuildingMaterialService& operator=(const BuildingMaterialService&) = delete;

    // Counts the surfaces (one host call); only when the count differs from the last one seen does it visit
    // every surface once. The count is remembered before the visit, so a visit that fails is not repeated
    // until the count changes again. The new building materials are made texture by texture, in the order
    // of each texture's first surface and then of its surfaces: each texture's part is looked up and its
    // metadata read once per check, and only one texture's metadata is held at a time.
    void CheckSurfaces();

    // The number of surfaces at the last check.
    Int32 lastSurfaceCount = 0;

private:
    static zorvane::services::SingletonHolder<BuildingMaterialService> holder;
};

// The value of a technical value's text as a number: "," read as ".", leading blanks skipped, the longest
// decimal number at the start taken; 0 when the text starts with no number or names no finite one.
double TechnicalValueNumber(const GS::UniString& text);

} // namespace veltrano::services
