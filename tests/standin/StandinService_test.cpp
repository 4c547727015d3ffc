/*
 * Tests the texture service end to end over TLS on one suite-wide instance, checking what it
 * serves, how it answers each target, which host names its certificate covers, its website page
 * and relay push endpoint, and what it logs. SetUpTestSuite starts the service on a port the
 * system picks and writes its authority's certificate into a per-process folder. It then registers
 * that certificate as a trusted root, so both HttpsRequest and the raw TLS client accept the
 * service. Every request should leave exactly one log line, so SetUp drains the log before each
 * test and each check takes only that request's lines.
 */
#include "TlsTestClient.hpp"

#include "standin/StandinService.hpp"
#include "standin/TexturePackageBuilder.hpp"

#include "models/MetaFile.hpp"
#include "network/HttpsRequest.hpp"
#include "network/RelaySession.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/TestRootCertificates.hpp"
#include "testing/ZipTestArchives.hpp"
#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using standin::FixtureTexture;
using standin::StandinService;
using standintest::ExchangeOverTls;

namespace {

// The update target of the "normal" fixture texture, reused as a known-good target and as the base
// for malformed variants.
const std::string normalPath = std::string("/api/textures/update/") + standin::fixtureIds::normal;

// The lines the service logged, gathered from its thread.
class LogLines {
public:
    // Called on the service's thread through the log callback while the test thread may be taking
    // lines, hence the lock.
    void Add(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Swaps the gathered lines out for an empty vector under the lock, so a second Take sees only
    // lines logged after the first.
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
        // The process id in the folder name keeps concurrent test processes from sharing the
        // certificate and download files.
        folder = fs::temp_directory_path() / ("zv-standin-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The log must exist before the service is built, because the callback passed below writes
        // into it from the service's thread.
        log = std::make_unique<LogLines>();
        standin::StandinSettings settings;
        // Port 0 lets the system choose a free port; tests read the actual one through Port().
        settings.port = 0;
        settings.caFile = folder / "ca.pem";
        service = std::make_unique<StandinService>(settings, [](const std::string& line) { log->Add(line); });
        // Makes clients that check certificates accept the service's certificates for the rest of
        // the suite.
        zvtest::AddTestRootCertificate(service->CaCertificatePem());
    }
    static void TearDownTestSuite() {
        // The service goes before the log because its callback still refers to the log, and the
        // folder is removed last since it holds the certificate file.
        zvtest::ClearTestRootCertificates();
        service.reset();
        log.reset();
        fs::remove_all(folder);
    }
    // Discards lines left by earlier tests, so each test's log checks see only its own requests.
    void SetUp() override { log->Take(); }

    // Downloads into download.zip in the suite folder; tests read the body from result.text. The
    // host defaults to localhost, which the certificate covers.
    static HttpsDownloadResult Get(const std::string& target, const std::string& host = "localhost") {
        const HttpsRequest request(host, target, std::to_string(service->Port()), 11);
        return request.Download((folder / "download.zip").string());
    }
    static const FixtureTexture& Texture(const std::string& name) { return service->Catalogue().Named(name); }

    // The line logged for a served package, for example "GET /x -> 200, 1234 bytes (normal)" for
    // target /x and a 1234-byte package named normal.
    static std::string ServedLine(const std::string& target, const FixtureTexture& texture) {
        return "GET " + target + " -> 200, " + std::to_string(texture.package.size()) + " bytes (" +
               texture.name + ")";
    }

    static inline fs::path folder;
    static inline std::unique_ptr<LogLines> log;
    static inline std::unique_ptr<StandinService> service;
};

// Returns the first field whose name matches exactly, letter case included, or "(none)" so a
// failed check shows the field was absent.
std::string FieldValue(const HeaderFields& fields, const std::string& name) {
    for (const auto& [fieldName, value] : fields)
        if (fieldName == name)
            return value;
    return "(none)";
}

} // namespace

// The zip must hold exactly the metadata file plus each file the metadata lists, and the
// metadata's texture id must be the requested one.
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
    // Seven entries means the metadata plus six distinct listed files.
    EXPECT_EQ(names.size(), 7u);

    EXPECT_EQ(log->Take(), std::vector<std::string>{ServedLine(normalPath, Texture("normal"))});
}

// Walks the whole catalogue and checks that each package is served byte for byte as built, with
// one log line per request.
TEST_F(StandinServiceTest, ServesEveryTexturesPackageAsBuilt) {
    for (const FixtureTexture& texture : service->Catalogue().Textures()) {
        const std::string target = "/api/textures/update/" + texture.textureId.ToUniString().ToUtf8();
        const HttpsDownloadResult result = Get(target);
        EXPECT_EQ(result.status, 200) << texture.name;
        // Comparing with == inside EXPECT_TRUE keeps gtest from printing whole binary packages
        // when they differ.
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
    // "Not Found\n" is 10 bytes, so every 404 line shares this middle part and differs only in its
    // reason.
    const std::string tail = " -> 404, 10 bytes (";
    // A query string is ignored for the lookup but kept in the logged target, and a lower-case id
    // finds the same texture. An empty id, a trailing slash, braces, percent-escapes or non-hex
    // bytes all give "no texture id". Paths outside the update prefix give "no route".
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

// The authority file must match the certificate the service uses, be in PEM form, and leave no
// ca.pem.partial behind.
TEST_F(StandinServiceTest, WritesItsAuthorityForClientsAndIsKnownByTheMakersHostNames) {
    EXPECT_EQ(zvtest::ReadWholeFile(folder / "ca.pem"), service->CaCertificatePem());
    EXPECT_TRUE(service->CaCertificatePem().starts_with("-----BEGIN CERTIFICATE-----\n"));
    EXPECT_FALSE(fs::exists(folder / "ca.pem.partial"));

    // One request sent in a single piece. The Host field does not matter here, because only the
    // name the client verifies varies.
    const std::vector<std::string> request = {"GET " + normalPath + " HTTP/1.1\r\nHost: x\r\n\r\n"};
    struct Case {
        const char* name;
        bool known;
    };
    const Case cases[] = {
        {"localhost", true},
        {"127.0.0.1", true},
        {"generator.veltrano.example", true},
        {"www.veltrano.example", true},
        {"textures.veltrano.example", true},
        {"relay.veltrano.example", true},
        // Any other name is refused by a client that checks.
        {"veltrano.example", false},
        {"other.veltrano.example", false},
        {"www.veltrano.example.org", false},
    };
    // An empty handshake error means the certificate matched the name; for a refused name the
    // client stops after the handshake and sends nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto exchange = ExchangeOverTls(service->Port(), service->CaCertificatePem(), request, c.name);
        if (c.known) {
            EXPECT_FALSE(exchange.handshake) << exchange.handshake.message();
            EXPECT_TRUE(exchange.received.starts_with("HTTP/1.1 200 OK\r\n"));
        } else {
            EXPECT_TRUE(exchange.handshake);
        }
    }
    // Another authority is refused as well.
    const zvtest::TestCertificateAuthority stranger("Someone else");
    // A client trusting only an unrelated authority must fail the handshake even for the default
    // localhost name.
    EXPECT_TRUE(ExchangeOverTls(service->Port(), stranger.CertificatePem(), request).handshake);
}

// The system browser reaches the texture generator's page by the website's name and the page's script
// pushes to the relay on that same host, whatever name it was reached by.
TEST_F(StandinServiceTest, TheWebsitesPagesAndThePushEndpointAnswerOnTheWebsitesHost) {
    // The page target carries a relay download address in its query; only the page's status and
    // title are checked.
    const std::string pageTarget = "/nl-be/textuurgenerator/gevelstenen?start=1&guid=3f8a&download="
                                   "https://relay.veltrano.example/VLTRelay/"
                                   "6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5/?download&PluginVersion=v2.2.2";
    const auto page = ExchangeOverTls(
        service->Port(), service->CaCertificatePem(),
        {"GET " + pageTarget + " HTTP/1.1\r\nHost: www.veltrano.example\r\n\r\n"}, "www.veltrano.example");
    ASSERT_FALSE(page.handshake) << page.handshake.message();
    EXPECT_TRUE(page.received.starts_with("HTTP/1.1 200 OK\r\n")) << page.received.substr(0, 200);
    EXPECT_NE(page.received.find("<title>Texture generator</title>"), std::string::npos);

    // No relay connection holds this app id: the push endpoint itself says so.
    const std::string push = "POST /relay/push/6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5 HTTP/1.1\r\n"
                             "Host: www.veltrano.example\r\nOrigin: https://www.veltrano.example\r\n"
                             "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello";
    const auto pushed =
        ExchangeOverTls(service->Port(), service->CaCertificatePem(), {push}, "www.veltrano.example");
    ASSERT_FALSE(pushed.handshake) << pushed.handshake.message();
    EXPECT_TRUE(pushed.received.starts_with("HTTP/1.1 404 Not Found\r\n"));
    // The page's logged size is its body length: the received size minus the header end position
    // minus the four bytes of the blank line. For example, 500 bytes received with the blank line
    // at index 100 gives a 396-byte body.
    EXPECT_EQ(log->Take(),
              (std::vector<std::string>{
                  "GET " + pageTarget + " -> 200, " +
                      std::to_string(page.received.size() - page.received.find("\r\n\r\n") - 4) + " bytes",
                  "POST /relay/push/6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5 -> 404, 10 "
                  "bytes (no relay connection for this app id)"}));
}

// The address uses localhost and the id in upper case, whatever case the fixture id has.
TEST_F(StandinServiceTest, TheDownloadAddressIsTheOneTheAddOnGets) {
    EXPECT_EQ(StandinService::DownloadAddress(GS::Guid(standin::fixtureIds::noJoint)),
              "https://localhost/api/textures/update/7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2");
}

// A CA file path inside a folder that does not exist makes the constructor throw, so no service is
// left half started. The log callback is null here.
TEST_F(StandinServiceTest, ACaFileThatCannotBeWrittenStopsTheStart) {
    standin::StandinSettings settings;
    settings.port = 0;
    settings.caFile = folder / "missing-folder" / "ca.pem";
    EXPECT_THROW(StandinService(settings, nullptr), std::runtime_error);
}

namespace {

// Has its own static service, log and folder from the inherited suite setup, since static setup
// and teardown run per suite.
class StandinServiceThreadedTest : public StandinServiceTest {};

} // namespace

// What the texture generator's page does once the add-on's relay has registered: a push sent to the
// website's host reaches the add-on's connection under its app id.
TEST_F(StandinServiceThreadedTest, APushToTheWebsitesHostReachesTheRegisteredConnection) {
    // The relay session runs on its own thread against the service's port. Its handler answers
    // each pushed text with "took " in front, and the test stops it through the shared event loop.
    auto eventLoop = std::make_shared<boost::asio::io_context>();
    auto ended = std::async(std::launch::async, [&] {
        veltrano::websockets::RunRelayThread(
            "localhost", std::to_string(service->Port()),
            [](const std::string& text) { return "took " + text; }, eventLoop, [](API_Guid) {});
    });
    standin::RelayHub& hub = service->Relay();
    // The first two relay records come from the session registering; after that the hub knows its
    // app id.
    ASSERT_TRUE(hub.WaitUntil([](const auto& r) { return r.messages.size() >= 2; }, 10s));
    const std::string appId = hub.Record().appIds.at(0);
    const std::string address = StandinService::DownloadAddress(GS::Guid(standin::fixtureIds::threeArticles));

    // Content-Length must equal the address length exactly, so the service reads the whole address
    // as the push body.
    const std::string push = "POST /relay/push/" + appId + " HTTP/1.1\r\nHost: www.veltrano.example\r\n" +
                             "Content-Type: text/plain\r\nContent-Length: " + std::to_string(address.size()) +
                             "\r\n\r\n" + address;
    const auto pushed =
        ExchangeOverTls(service->Port(), service->CaCertificatePem(), {push}, "www.veltrano.example");
    EXPECT_FALSE(pushed.handshake) << pushed.handshake.message();
    EXPECT_TRUE(pushed.received.starts_with("HTTP/1.1 200 OK\r\n")) << pushed.received;
    EXPECT_TRUE(pushed.received.ends_with("\r\n\r\npushed\n")) << pushed.received;
    ASSERT_TRUE(hub.WaitUntil([](const auto& r) { return r.messages.size() >= 4; }, 10s));
    const auto messages = hub.Record().messages;
    // Record 2 carries the pushed address and record 3 the session's reply, built by the handler
    // above.
    EXPECT_EQ(messages[2], (standin::RelayMessage{1, true, address}));
    EXPECT_EQ(messages[3], (standin::RelayMessage{1, false, "took " + address}));

    // Stopping the loop makes RunRelayThread return, and waiting on the future joins that thread
    // before the test ends.
    eventLoop->stop();
    ended.wait();
    eventLoop.reset();
}
