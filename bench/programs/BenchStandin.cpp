// bench-standin: the stand-in service that scripts/bench measures against. At start it builds texture
// packages of the fixture's form (the ordinary facade brick's metadata, its five images and its hatch) with
// images large enough that each package has about the size asked for, then serves them over HTTPS on a
// loopback address the way the stand-in texture service does, beside a JSON POST route that answers like
// the project-data service, until SIGTERM or SIGINT.
//
// The entries are stored, not deflated. Photographed textures do not deflate, since JPEG data is compressed
// already; the fixture's drawn pictures do, about sevenfold, so a deflated package of them would unpack to
// many times its size and stand for no real package of that size.
//
// usage: bench-standin --port N --ca-file PATH --sizes MB[,MB...]
// It prints "texture <name> <download address> <package bytes>" per package, "post <address>", then
// "ready <address>:<port>", then one line per request.
#include "standin/FixtureMetadata.hpp"
#include "standin/FixtureTextures.hpp"
#include "standin/StandinServer.hpp"
#include "standin/StandinService.hpp"
#include "standin/TextureCatalogue.hpp"
#include "standin/TexturePackageBuilder.hpp"
#include "standin/TexturePackageRoutes.hpp"

#include "models/MetaFile.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/ZipTestArchives.hpp"
#include "json/JsonFunctions.hpp"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <future>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* usage = "usage: bench-standin --port N --ca-file PATH --sizes MB[,MB...]\n";
constexpr const char* postPath = "/api/bench/projects";
constexpr zvtest::Rgb brick{181, 83, 47};

std::mutex outputMutex;

void PrintLine(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

struct Options {
    unsigned short port = 0;
    std::string caFile;
    std::vector<int> sizesMB;
};

Options ParseOptions(int argc, char** argv) {
    Options options;
    bool havePort = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--port") {
            const unsigned long port = std::stoul(value);
            if (port > 65535)
                throw std::invalid_argument("no port: " + value);
            options.port = static_cast<unsigned short>(port);
            havePort = true;
        } else if (name == "--ca-file") {
            options.caFile = value;
        } else if (name == "--sizes") {
            std::istringstream list(value);
            for (std::string size; std::getline(list, size, ',');) {
                const int megabytes = std::stoi(size);
                if (megabytes < 1 || megabytes > 500)
                    throw std::invalid_argument("a package size is 1 to 500 MB: " + size);
                options.sizesMB.push_back(megabytes);
            }
        } else {
            throw std::invalid_argument("unknown option " + name);
        }
    }
    if (argc % 2 == 0 || !havePort || options.caFile.empty() || options.sizesMB.empty())
        throw std::invalid_argument("missing or incomplete options");
    return options;
}

// The ordinary fixture texture under the TextureId `id` (in its text and its address), with every image of
// ResolutionX by ResolutionY pixels, in the fixture's proportions (88 by 48) times scale.
veltrano::models::MetaFile ScaledMetadata(const std::string& id, double scale) {
    std::string text = standin::FixtureMetadata("normal");
    const std::string fixtureId = standin::fixtureIds::normal;
    for (auto at = text.find(fixtureId); at != std::string::npos; at = text.find(fixtureId, at + id.size()))
        text.replace(at, fixtureId.size(), id);
    auto meta = zorvane::json::FromJsonString<veltrano::models::MetaFile>(text);
    auto files = meta.Files.items;
    for (auto& file : files) {
        if (!file.ResolutionX.value.has_value())
            continue;
        file.ResolutionX.Set(static_cast<int>(std::lround(88 * scale)));
        file.ResolutionY.Set(static_cast<int>(std::lround(48 * scale)));
    }
    meta.Files.Set(files);
    return meta;
}

// The package as BuildTexturePackage makes it, with its entries stored.
std::string StoredPackage(const veltrano::models::MetaFile& meta) {
    std::vector<zvtest::ZipEntrySpec> entries;
    entries.push_back({standin::metadataFileName, zorvane::json::ToJsonString(meta, true).ToUtf8()});
    for (const veltrano::models::File& file : meta.Files.items) {
        const std::string name = file.Filename.value->ToUtf8();
        if (file.ResolutionX.value.has_value())
            entries.push_back({name, standin::RoleImage(*file.Type.value, *file.ResolutionX.value,
                                                        *file.ResolutionY.value, brick)});
        else
            entries.push_back({name, standin::HalfBrickBondHatch()});
    }
    return zvtest::ZipBytes(entries, true);
}

// A package of about `megabytes` MB (10^6 bytes): the size grows with the images' pixel count, so one
// package at a small probe scale tells the scale that gives the size.
standin::FixtureTexture BenchTexture(int megabytes) {
    char id[37];
    std::snprintf(id, sizeof id, "B3E7C000-0000-4000-8000-%012d", megabytes);
    const GS::Guid textureId(id);
    const std::string idText(id);
    const double target = megabytes * 1e6;
    constexpr double probeScale = 8;
    const double probeSize = static_cast<double>(StoredPackage(ScaledMetadata(idText, probeScale)).size());
    double scale = probeScale * std::sqrt(target / probeSize);
    veltrano::models::MetaFile meta = ScaledMetadata(idText, scale);
    std::string package = StoredPackage(meta);
    // The pictures do not grow quite in proportion; one correction brings the size within a few per cent.
    if (std::abs(static_cast<double>(package.size()) - target) > 0.05 * target) {
        scale *= std::sqrt(target / static_cast<double>(package.size()));
        meta = ScaledMetadata(idText, scale);
        package = StoredPackage(meta);
    }
    return standin::FixtureTexture{"bench-" + std::to_string(megabytes) + "MB",
                                   "the ordinary facade brick with large images", textureId,
                                   zorvane::json::ToJsonString(meta, true).ToUtf8(), std::move(package)};
}

void AddPostRoute(standin::ServiceRouter& router) {
    router.Add("POST", postPath, [](const standin::ServiceRequest&, std::string_view) {
        standin::ServiceResponse response;
        response.status = 201;
        response.contentType = "application/json; charset=utf-8";
        response.body = R"({"ProjectId":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"})";
        return response;
    });
}

} // namespace

int main(int argc, char** argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const Options options = ParseOptions(argc, argv);

        // The packages are built side by side; the largest takes longest.
        std::vector<std::future<standin::FixtureTexture>> building;
        for (const int megabytes : options.sizesMB)
            building.push_back(std::async(std::launch::async, BenchTexture, megabytes));
        std::vector<standin::FixtureTexture> textures;
        for (auto& texture : building)
            textures.push_back(texture.get());
        const auto catalogue = std::make_shared<const standin::TextureCatalogue>(std::move(textures));

        standin::ServiceRouter router;
        standin::AddTexturePackageRoutes(router, catalogue);
        AddPostRoute(router);
        const zvtest::TestCertificateAuthority authority("Veltrano bench test authority");
        const std::string address = "127.0.0.1";
        standin::StandinServer server(authority.Issue({}), address, options.port, std::move(router),
                                      PrintLine);
        standin::WriteFileWhole(options.caFile, authority.CertificatePem());

        for (const standin::FixtureTexture& texture : catalogue->Textures())
            PrintLine("texture " + texture.name + " " +
                      standin::StandinService::DownloadAddress(texture.textureId) + " " +
                      std::to_string(texture.package.size()));
        PrintLine(std::string("post https://localhost") + postPath);
        PrintLine("ready " + address + ":" + std::to_string(server.Port()));

        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& error) {
        std::cerr << "bench-standin: " << error.what() << "\n" << usage;
        return 1;
    }
    return 0;
}
