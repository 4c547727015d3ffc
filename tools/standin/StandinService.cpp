#include "standin/StandinService.hpp"

#include "standin/TexturePackageRoutes.hpp"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace standin {
namespace {

// The authority is valid for 30 days from its making; the server certificate ends a day earlier.
zvtest::CertificateOptions ServerCertificateOptions() {
    zvtest::CertificateOptions options;
    options.notAfter = std::chrono::hours(24 * 29);
    return options;
}

} // namespace

void WriteFileWhole(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path partial = path;
    partial += ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + partial.string());
    }
    std::error_code ec;
    std::filesystem::rename(partial, path, ec);
    if (ec) {
        std::filesystem::remove(partial, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
}

StandinService::StandinService(const StandinSettings& settings, RequestLog log)
    : authority_("Veltrano stand-in test authority"),
      catalogue_(std::make_shared<const TextureCatalogue>(MakeFixtureTextures())) {
    ServiceRouter router;
    AddTexturePackageRoutes(router, catalogue_);
    ValidationService::AddRoutes(router, validation_);
    ProjectDataService::AddRoutes(router, projectData_);
    server_ =
        std::make_unique<StandinServer>(authority_.Issue(ServerCertificateOptions()), settings.address,
                                        settings.port, std::move(router), std::move(log), settings.limits);
    // Only a service that is listening leaves its authority behind.
    if (!settings.caFile.empty())
        WriteFileWhole(settings.caFile, authority_.CertificatePem());
}

std::string StandinService::DownloadAddress(const GS::Guid& textureId) {
    return std::string("https://localhost") + texturePackagePath + textureId.ToUniString().ToUtf8();
}

} // namespace standin
