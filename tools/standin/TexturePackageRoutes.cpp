/*
 * Serves texture packages under texturePackagePath and lets tests make them misbehave.
 * PackageConductSwitch keeps the current conduct behind a mutex, set from any thread and read by
 * the route for each request; the route checks the id, finds the texture in the catalogue, builds
 * the normal ZIP response and passes it through Misbehave, which replaces or reshapes it.
 */
#include "standin/TexturePackageRoutes.hpp"

#include "GSRoot/Guid.hpp"

#include <utility>

namespace standin {
namespace {

// Bytes of 0x80 and above are turned away before the text is decoded as UTF-8.
bool IsAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The package's response as the conduct would have it.
ServiceResponse Misbehave(ServiceResponse response, const ServiceRequest& request, const PackageConduct& conduct) {
    // Taken before the switch, since the cases below rewrite the response and its delivery.
    const std::uint64_t size = response.body.size();
    switch (conduct.misbehaviour) {
    case PackageMisbehaviour::None:
    // PlainHttp is answered before the TLS handshake by the server's hook, so a request that gets
    // here is served normally.
    case PackageMisbehaviour::PlainHttp:
        return response;
    case PackageMisbehaviour::NotFound:
        return TextResponse(404, "Not Found\n", "told to answer 404");
    case PackageMisbehaviour::ServerError:
        return TextResponse(500, "Internal Server Error\n", "told to answer 500");
    case PackageMisbehaviour::Redirect: {
        ServiceResponse redirect = TextResponse(302, "Found\n", "told to redirect");
        // The same target on another host, so a client that follows the redirect asks the www name
        // for the same path.
        redirect.extraFields.emplace_back("Location", "https://www.veltrano.example" + request.target);
        return redirect;
    }
    case PackageMisbehaviour::CloseMidBody:
        response.delivery = ResponseDelivery{};
        // Half the body, rounded down: a 1001-byte package is cut after 500 bytes.
        response.delivery->closeAfterBodyBytes = size / 2;
        response.note += ", closed after " + std::to_string(size / 2) + " bytes";
        return response;
    case PackageMisbehaviour::Drip:
        response.delivery = ResponseDelivery{};
        response.delivery->pieceBytes = conduct.pieceBytes;
        response.delivery->pieceInterval = conduct.pieceInterval;
        response.note += ", " + std::to_string(conduct.pieceBytes) + " bytes every " +
                         std::to_string(conduct.pieceInterval.count()) + " ms";
        return response;
    case PackageMisbehaviour::HugeContentLength:
        response.delivery = ResponseDelivery{};
        response.delivery->declaredLength = conduct.hugeBytes;
        // Declares hugeBytes but stops after the real body, so the client sees the connection
        // close short of the declared length.
        response.delivery->closeAfterBodyBytes = size;
        response.note += ", declared as " + std::to_string(conduct.hugeBytes) + " bytes";
        return response;
    case PackageMisbehaviour::HugeBody:
        response.delivery = ResponseDelivery{};
        response.delivery->omitLength = true;
        // Padding makes up the difference to hugeBytes; a package already that large gets none,
        // which also keeps the unsigned subtraction from wrapping.
        response.delivery->paddingBytes = conduct.hugeBytes > size ? conduct.hugeBytes - size : 0;
        response.note += ", padded to " + std::to_string(conduct.hugeBytes) + " bytes";
        return response;
    }
    // Reached only for a value outside the listed ones, which passes the response unchanged.
    return response;
}

} // namespace

void PackageConductSwitch::Set(PackageConduct conduct) {
    std::lock_guard lock(mutex_);
    conduct_ = conduct;
}

PackageConduct PackageConductSwitch::Get() const {
    std::lock_guard lock(mutex_);
    return conduct_;
}

void AddTexturePackageRoutes(ServiceRouter& router, std::shared_ptr<const TextureCatalogue> catalogue,
                             std::shared_ptr<const PackageConductSwitch> conduct) {
    router.AddPrefix("GET", texturePackagePath,
                     [catalogue, conduct](const ServiceRequest& request,
                                          std::string_view textureId) -> ServiceResponse {
                         // Only the 36-character form: braces or other decorations are no address of ours.
                         GS::Guid id;
                         // Any other length, such as a braced 38-character form, gets 404 before
                         // parsing.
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
                         // The conduct is read once here, so a change made while a response is
                         // underway applies from the next request.
                         return Misbehave(std::move(response), request, conduct->Get());
                     });
}

} // namespace standin
