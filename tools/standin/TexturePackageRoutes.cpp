#include "standin/TexturePackageRoutes.hpp"

#include "GSRoot/Guid.hpp"

namespace standin {
namespace {

bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

void AddTexturePackageRoutes(ServiceRouter& router, std::shared_ptr<const TextureCatalogue> catalogue) {
    router.AddPrefix("GET", texturePackagePath,
                     [catalogue](const ServiceRequest&, std::string_view textureId) -> ServiceResponse {
                         // Only the 36-character form: braces or other decorations are no address of ours.
                         GS::Guid id;
                         if (textureId.size() != 36 || !IsAscii(textureId) ||
                             !GS::Guid::TryParse(GS::UniString(std::string(textureId), GS::CC_UTF8), id))
                             return TextResponse(404, "Not Found\n", "no texture id");
                         const FixtureTexture* texture = catalogue->Find(id);
                         if (texture == nullptr)
                             return TextResponse(404, "Not Found\n", "unknown texture");
                         ServiceResponse response;
                         response.contentType = "application/zip";
                         response.body = texture->package;
                         response.extraFields.emplace_back("Content-Disposition",
                                                           "attachment; filename=\"" +
                                                               id.ToUniString().ToUtf8() + ".zip\"");
                         response.note = texture->name;
                         return response;
                     });
}

} // namespace standin
