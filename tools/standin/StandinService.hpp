#pragma once

#include "standin/StandinServer.hpp"
#include "standin/TextureCatalogue.hpp"
#include "standin/TexturePackageRoutes.hpp"
#include "standin/projectdata/ProjectDataService.hpp"
#include "standin/relay/RelayHub.hpp"
#include "standin/validation/ValidationService.hpp"

#include "testing/TestCertificates.hpp"

#include "GSRoot/Guid.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace standin {

// The maker's host names that the server certificate names besides "localhost" and 127.0.0.1, so that a
// client that maps them to the stand-in's address and checks the host name reaches it: the pages of the
// browser windows, the website with the texture generator and the services page, the texture services
// (packages, validation, project data) and the relay.
inline constexpr const char* serviceHostNames[] = {"generator.veltrano.example", "www.veltrano.example",
                                                   "textures.veltrano.example", "relay.veltrano.example"};

struct StandinSettings {
    std::string address = "127.0.0.1";
    // The add-on always connects to 443; tests that do not go through the add-on take any free port (0).
    unsigned short port = 443;
    // Where the certificate of the service's test authority goes, as PEM; nowhere when empty.
    std::filesystem::path caFile;
    ServerLimits limits;
};

// The stand-in for the maker's web services, assembled: a certificate authority made up at start, a
// server certificate from it for "localhost", 127.0.0.1 and serviceHostNames, the fixture textures with
// their packages, the texture-validation and project-data services, the relay (a secure websocket at "/ws"
// and its push endpoint), the pages (the windows', the texture generator's and the services page), and the
// HTTPS server that serves them. It answers whatever host name a request names. A client trusts it by
// trusting CaCertificatePem().
class StandinService {
public:
    // Builds everything, starts serving, then writes the authority's certificate to settings.caFile. Throws
    // std::runtime_error when the file cannot be written, std::invalid_argument when the address is no IP
    // address, boost::system::system_error when it cannot be bound.
    StandinService(const StandinSettings& settings, RequestLog log);

    unsigned short Port() const { return server_->Port(); }
    const std::string& CaCertificatePem() const { return authority_.CertificatePem(); }
    const TextureCatalogue& Catalogue() const { return *catalogue_; }
    // The texture-validation and project-data services, which tests and the demo arrange and look into.
    ValidationService& Validation() { return *validation_; }
    ProjectDataService& ProjectData() { return *projectData_; }
    // The relay, at "/ws" on the same address.
    RelayHub& Relay() { return *relay_; }

    // How the texture packages are served from now on: as they should be, or misbehaving in one of the
    // ways of PackageMisbehaviour. Any thread.
    void SetPackageConduct(PackageConduct conduct) { packageConduct_->Set(conduct); }

    // The download address that the service's pages hand to the add-on for a texture.
    static std::string DownloadAddress(const GS::Guid& textureId);

private:
    zvtest::TestCertificateAuthority authority_;
    std::shared_ptr<const TextureCatalogue> catalogue_;
    std::shared_ptr<PackageConductSwitch> packageConduct_ = std::make_shared<PackageConductSwitch>();
    std::shared_ptr<ValidationService> validation_ = std::make_shared<ValidationService>();
    std::shared_ptr<ProjectDataService> projectData_ = std::make_shared<ProjectDataService>();
    std::unique_ptr<RelayHub> relay_;
    std::unique_ptr<StandinServer> server_;
};

// Writes text into the file at path so that no reader ever sees it half written. Throws
// std::runtime_error when it cannot.
void WriteFileWhole(const std::filesystem::path& path, const std::string& text);

} // namespace standin
