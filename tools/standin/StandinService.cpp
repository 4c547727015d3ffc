#include "standin/StandinService.hpp"

#include "standin/PageRoutes.hpp"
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
    for (const char* name : serviceHostNames)
        options.dnsNames.push_back(name);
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
      catalogue_(std::make_shared<const TextureCatalogue>(MakeFixtureTextures())),
      relay_(std::make_unique<RelayHub>(log)) {
    ServiceRouter router;
    AddTexturePackageRoutes(router, catalogue_, packageConduct_);
    ValidationService::AddRoutes(router, validation_);
    ProjectDataService::AddRoutes(router, projectData_);
    relay_->AddRoutes(router);
    AddPageRoutes(router, *catalogue_);
    auto identity = authority_.Issue(ServerCertificateOptions());
    // The chain ends with the authority itself, so that a browser that trusts it by its key (and not as a
    // root it has installed) finds it in what the server presents.
    identity.certificatePem += authority_.CertificatePem();
    ServerHooks hooks = relay_->Hooks();
    hooks.answerWithoutTls = [conduct = packageConduct_]() -> std::optional<std::string> {
        if (conduct->Get().misbehaviour != PackageMisbehaviour::PlainHttp)
            return std::nullopt;
        return std::string(plainHttpAnswer);
    };
    server_ = std::make_unique<StandinServer>(identity, settings.address, settings.port, std::move(router),
                                              std::move(log), settings.limits, std::move(hooks));
    // Only a service that is listening leaves its authority behind.
    if (!settings.caFile.empty())
        WriteFileWhole(settings.caFile, authority_.CertificatePem());
}

std::string StandinService::DownloadAddress(const GS::Guid& textureId) {
    return std::string("https://localhost") + texturePackagePath + textureId.ToUniString().ToUtf8();
}

} // namespace standin
