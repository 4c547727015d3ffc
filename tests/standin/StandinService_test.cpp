#include "TlsTestClient.hpp"

#include "standin/StandinService.hpp"
#include "standin/TexturePackageBuilder.hpp"

#include "models/MetaFile.hpp"
#include "network/HttpsRequest.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"
#include "testing/ZipTestArchives.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using standin::FixtureTexture;
using standin::StandinService;
using standintest::ExchangeOverTls;

namespace {

const std::string normalPath = std::string("/api/textures/update/") + standin::fixtureIds::normal;

// The lines the service logged, gathered from its thread.
class LogLines {
public:
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// One service for the whole suite on a free loopback port; the client trusts its authority.
class StandinServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = fs::temp_directory_path() / ("zv-standin-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        log = std::make_unique<LogLines>();
        standin::StandinSettings settings;
        settings.port = 0;
        settings.caFile = folder / "ca.pem";
        service = std::make_unique<StandinService>(settings, [](const std::string& line) { log->Add(line); });
        zvtest::AddTestRootCertificate(service->CaCertificatePem());
    }
    static void TearDownTestSuite() {
        zvtest::ClearTestRootCertificates();
        service.reset();
        log.reset();
        fs::remove_all(folder);
    }
    void SetUp() override { log->Take(); }

    static HttpsDownloadResult Get(const std::string& target, const std::string& host = "localhost") {
        const HttpsRequest request(host, target, std::to_string(service->Port()), 11);
        return request.Download((folder / "download.zip").string());
    }
    static const FixtureTexture& Texture(const std::string& name) { return service->Catalogue().Named(name); }

    static std::string ServedLine(const std::string& target, const FixtureTexture& texture) {
        return "GET " + target + " -> 200, " + std::to_string(texture.package.size()) + " bytes (" +
               texture.name + ")";
    }

    static inline fs::path folder;
    static inline std::unique_ptr<LogLines> log;
    static inline std::unique_ptr<StandinService> service;
};

std::string FieldValue(const HeaderFields& fields, const std::string& name) {
    for (const auto& [fieldName, value] : fields)
        if (fieldName == name)
            return value;
    return "(none)";
}

} // namespace

TEST_F(StandinServiceTest, ServesThePackageOfATextureThatUnpacksToItsMetadataAndImages) {
    const HttpsDownloadResult result = Get(normalPath);
    ASSERT_EQ(result.status, 200) << result.text;
    EXPECT_EQ(FieldValue(result.headers, "Content-Type"), "application/zip");
    EXPECT_EQ(FieldValue(result.headers, "Content-Disposition"),
              "attachment; filename=\"6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7.zip\"");

    std::set<std::string> names;
    std::string metadata;
    for (const auto& [name, content] : zvtest::ReadZipEntries(result.text)) {
        names.insert(name);
        if (name == standin::metadataFileName)
            metadata = content;
    }
    const auto meta = zorvane::json::FromJsonString<veltrano::models::MetaFile>(metadata.c_str());
    ASSERT_TRUE(meta.TextureId.value.has_value());
    EXPECT_EQ(meta.TextureId.value->ToUniString().ToUtf8(), standin::fixtureIds::normal);
    std::set<std::string> expected = {standin::metadataFileName};
    for (const auto& file : meta.Files.items)
        expected.insert(file.Filename.value->ToUtf8());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(names.size(), 7u);

    EXPECT_EQ(log->Take(), std::vector<std::string>{ServedLine(normalPath, Texture("normal"))});
}

TEST_F(StandinServiceTest, ServesEveryTexturesPackageAsBuilt) {
    for (const FixtureTexture& texture : service->Catalogue().Textures()) {
        const std::string target = "/api/textures/update/" + texture.textureId.ToUniString().ToUtf8();
        const HttpsDownloadResult result = Get(target);
        EXPECT_EQ(result.status, 200) << texture.name;
        EXPECT_TRUE(result.text == texture.package) << texture.name;
        EXPECT_EQ(log->Take(), std::vector<std::string>{ServedLine(target, texture)});
    }
}

TEST_F(StandinServiceTest, AnswersByTarget) {
    struct Case {
        std::string target;
        int status;
        std::string logged;
    };
    const std::string tail = " -> 404, 10 bytes (";
    const Case cases[] = {
        {normalPath + "?lang=nl-BE&start=1&guid=0123", 200,
         ServedLine(normalPath + "?lang=nl-BE&start=1&guid=0123", Texture("normal"))},
        {"/api/textures/update/6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7", 200,
         ServedLine("/api/textures/update/6f1c2a3b-4d5e-4f60-8a71-92b3c4d5e6f7", Texture("normal"))},
        {"/api/textures/update/00000000-0000-0000-0000-000000000000", 404,
         "GET /api/textures/update/00000000-0000-0000-0000-000000000000" + tail + "unknown texture)"},
        {"/api/textures/update/", 404, "GET /api/textures/update/" + tail + "no texture id)"},
        {"/api/textures/update/?id=1", 404, "GET /api/textures/update/?id=1" + tail + "no texture id)"},
        {normalPath + "/", 404, "GET " + normalPath + "/" + tail + "no texture id)"},
        {"/api/textures/update/{6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7}", 404,
         "GET /api/textures/update/{6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7}" + tail + "no texture id)"},
        {"/api/textures/update/%36F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7", 404,
         "GET /api/textures/update/%36F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7" + tail + "no texture id)"},
        {"/api/textures/update/6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F\xC3\xA9", 404,
         "GET /api/textures/update/6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F\xC3\xA9" + tail + "no texture id)"},
        {"/api/textures/update", 404, "GET /api/textures/update" + tail + "no route)"},
        {"/api/textures/valid", 404, "GET /api/textures/valid" + tail + "no route)"},
        {"/", 404, "GET /" + tail + "no route)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpsDownloadResult result = Get(c.target);
        EXPECT_EQ(result.status, c.status);
        if (c.status == 404) {
            EXPECT_EQ(result.text, "Not Found\n");
        }
        EXPECT_EQ(log->Take(), std::vector<std::string>{c.logged});
    }
}

TEST_F(StandinServiceTest, WritesItsAuthorityForClientsAndIsKnownAsLocalhostAnd127001) {
    EXPECT_EQ(zvtest::ReadWholeFile(folder / "ca.pem"), service->CaCertificatePem());
    EXPECT_TRUE(service->CaCertificatePem().starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_FALSE(fs::exists(folder / "ca.pem.partial"));

    const std::vector<std::string> request = {"GET " + normalPath + " HTTP/1.1\r\nHost: x\r\n\r\n"};
    for (const std::string name : {"localhost", "127.0.0.1"}) {
        const auto exchange = ExchangeOverTls(service->Port(), service->CaCertificatePem(), request, name);
        EXPECT_FALSE(exchange.handshake) << name << ": " << exchange.handshake.message();
        EXPECT_TRUE(exchange.received.starts_with("HTTP/1.1 200 OK\r\n")) << name;
    }
    // Another name, or another authority, is refused by a client that checks.
    EXPECT_TRUE(
        ExchangeOverTls(service->Port(), service->CaCertificatePem(), request, "textures.veltrano.example")
            .handshake);
    const zvtest::TestCertificateAuthority stranger("Someone else");
    EXPECT_TRUE(ExchangeOverTls(service->Port(), stranger.CertificatePem(), request).handshake);
}

TEST_F(StandinServiceTest, TheDownloadAddressIsTheOneTheAddOnGets) {
    EXPECT_EQ(StandinService::DownloadAddress(GS::Guid(standin::fixtureIds::noJoint)),
              "https://localhost/api/textures/update/7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2");
}

TEST_F(StandinServiceTest, ACaFileThatCannotBeWrittenStopsTheStart) {
    standin::StandinSettings settings;
    settings.port = 0;
    settings.caFile = folder / "missing-folder" / "ca.pem";
    EXPECT_THROW(StandinService(settings, nullptr), std::runtime_error);
}
