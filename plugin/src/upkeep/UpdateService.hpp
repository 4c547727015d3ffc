#pragma once

#include "services/SingletonHolder.hpp"

#include "models/MetaFile.hpp"
#include "models/ServiceModels.hpp"

#include "HostInterface/APIGuid.hpp"
#include "HostInterface/LibraryRecords.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Pair.hpp"
#include "GSRoot/Time.hpp"
#include "GSRoot/UniString.hpp"

#include <memory>
#include <optional>

namespace veltrano::services {

// An installed texture that building materials of the project use: its TextureId, where its metadata lies
// (the part and that section's header), the validity date the metadata holds, and the names of the
// building materials that use it, in the order in which the host visits them. The metadata itself is not
// kept: a check reads it again only to rewrite it, so that it holds one texture's metadata at a time
// however many textures the project has.
struct UsedTexture {
    GS::Guid textureId;
    Int32 partIndex = 0;
    HostSectionHeader metadataSection{};
    std::optional<GSTime> validUntil;
    GS::Array<GS::UniString> materials;
};

// A building material's name and the TextureId of a texture the maker has withdrawn.
using RemovedTexture = GS::Pair<GS::UniString, API_Guid>;

// Checks the brand textures that the open project uses against the maker's texture-validation service:
// a texture still valid gets its new validity date in its library part's metadata section, a withdrawn one
// gets a notice in its comment section and is reported with the building material that uses it.
//
// Called by the browser bridge's "update" function, on the host's main thread; the request blocks it until
// the service has answered or the HTTPS client's time limits end the exchange. Nothing is reported to the
// host; the only lasting effects are the rewritten sections. A check that could not be made (no address,
// no answer, a status other than 200, an answer that is not the list of textures) changes nothing and
// throws a GS::GeneralException whose message tells the user why, so that the bridge reports it as a
// failure: an unchecked project must never read as one whose textures are all still available. Only the
// shape of the answer can make it no list; an item whose Id is no GUID, or whose date cannot be read,
// counts for that item alone (it matches no texture, respectively renews nothing). A part that the host
// refuses to change (the withdrawn notice, the restored comment, the renewed date) fails the check in the
// same way, naming each texture whose part kept its old section; the other textures are still marked and
// renewed first.
//
// Each texture costs the same however many building materials use it: its part is looked up, its
// metadata read and its id sent once per check, and its part marked or renewed at most once.
class UpdateService {
public:
    static std::shared_ptr<UpdateService> getInstance();

    // Empty when the project uses no brand texture (then no request is sent); otherwise every building
    // material that uses a withdrawn texture, once, with that texture's TextureId: the textures in the order
    // in which the answer first names them, each one's materials in the host's order (possibly none).
    // Items of one Id count together, "Removed" over any other state: a texture both withdrawn and valid
    // in one answer is withdrawn. Throws when the check could not be made.
    std::optional<GS::Array<RemovedTexture>> ValidateTextures();

    // The steps of a run, in calling order.
    // The installed textures that building materials use, in the order of their first use. An installed
    // texture without a TextureId, and a building material whose data is no GUID, give no use; of two
    // installed textures with one TextureId the first in part and section order counts.
    GS::Array<UsedTexture> collectInstalledTextures();
    // The service's answer to the used textures' TextureIds, each sent once. Throws GS::GeneralException when
    // the check could not be made; without a service address in the current language nothing is sent.
    GS::Array<veltrano::models::UpdateResponseItem> verifyTextures(const GS::Array<UsedTexture>& textures);

private:
    static zorvane::services::SingletonHolder<UpdateService> holder;
};

} // namespace veltrano::services
