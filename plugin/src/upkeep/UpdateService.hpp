#pragma once

#include "services/SingletonHolder.hpp"

#include "models/MetaFile.hpp"
#include "models/ServiceModels.hpp"

#include "HostInterface/APIGuid.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/Pair.hpp"
#include "GSRoot/Time.hpp"
#include "GSRoot/UniString.hpp"

#include <memory>
#include <optional>

namespace veltrano::services {

// A building material's name and the metadata of the installed texture whose TextureId its add-on data
// holds. The uses of one texture share its metadata: a texture on many materials is still read once.
using TextureUse = GS::Pair<GS::UniString, std::shared_ptr<const veltrano::models::MetaFile>>;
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
// failure: an unchecked project must never read as one whose textures are all still available.
class UpdateService {
public:
    static std::shared_ptr<UpdateService> getInstance();

    // Empty when the project uses no brand texture (then no request is sent); otherwise the withdrawn
    // textures that matched a use, in the answer's order (possibly none). Throws when the check could not
    // be made.
    std::optional<GS::Array<RemovedTexture>> ValidateTextures();

    // The steps of a run, in calling order.
    // The uses, in the order in which the host visits the building materials. An installed texture
    // without a TextureId, and a building material whose data is no GUID, give no use.
    GS::Array<TextureUse> collectInstalledTextures();
    // The service's answer to the uses' TextureIds (duplicates kept). Throws GS::GeneralException when the
    // check could not be made; without a service address in the current language nothing is sent.
    GS::Array<veltrano::models::UpdateResponseItem> verifyTextures(const GS::Array<TextureUse>& uses);
    // Rewrites the metadata section of the texture's part with the new date.
    void UpdateValidUntil(veltrano::models::MetaFile meta, GSTime validUntil);
    // Replaces the comment section of the texture's part with the withdrawn notice.
    void MarkTextureRemoved(const veltrano::models::MetaFile& meta);
    // Gives a part that carries the withdrawn notice the import's comment back, once the maker reports its
    // texture valid again; any other comment stays.
    void RestoreTextureComment(const veltrano::models::MetaFile& meta);

private:
    static zorvane::services::SingletonHolder<UpdateService> holder;
};

} // namespace veltrano::services
