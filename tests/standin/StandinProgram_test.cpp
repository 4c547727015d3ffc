/*
 * Runs the built veltrano-standin program as a child process and checks its output and exit codes.
 * On a good start it prints one line per fixture texture with its URL, then "ready" with the
 * address and port it bound. It logs each request it serves, and on SIGTERM or SIGINT it reports
 * that it is stopping and exits 0. Bad arguments exit 2 with the usage on the error stream, and
 * failures to start exit 1 without printing to standard output or leaving a CA file.
 */
#include "standin/FixtureTextures.hpp"

#include "network/HttpsRequest.hpp"
#include "testing/ChildProcess.hpp"
#include "testing/TestRootCertificates.hpp"
#include "testing/ZipTestArchives.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The veltrano-standin program, run with its output going into pipes that the test reads.
class RunningProgram : public zvtest::ChildProcess {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments)
        : ChildProcess(VELTRANO_STANDIN_PATH, arguments) {}
};

class StandinProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps the folders of separate runs of this test binary apart.
        folder = fs::temp_directory_path() / ("zv-standin-program-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Clearing the trusted roots here also covers a test that stops midway, so no CA file
        // stays trusted into the next test.
        zvtest::ClearTestRootCertificates();
        fs::remove_all(folder);
    }
    fs::path folder;
};

} // namespace

TEST_F(StandinProgramTest, PrintsTheAddressesServesAndStopsOnASignal) {
    const std::string normalTarget = std::string("/api/textures/update/") + standin::fixtureIds::normal;
    const std::string normalPackage = standin::MakeFixtureTextures().front().package;
    // Both signals go through the same start, request and stop, each with its own CA file and
    // program instance.
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        const fs::path caFile = folder / (std::string(name) + ".pem");
        // Port 0 lets the program take a free port; the number is read back from the ready line.
        RunningProgram program({"--port", "0", "--ca-file", caFile.string()});

        const std::vector<std::string> expected = {
            "texture normal https://localhost/api/textures/update/6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7",
            "texture three-articles "
            "https://localhost/api/textures/update/1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D",
            "texture no-pattern-type "
            "https://localhost/api/textures/update/2B3C4D5E-6F7A-4B8C-9DAE-1F2A3B4C5D6E",
            "texture no-metadata https://localhost/api/textures/update/3C4D5E6F-7A8B-4C9D-AEBF-2A3B4C5D6E7F",
            "texture corrupt-package "
            "https://localhost/api/textures/update/4D5E6F7A-8B9C-4DAE-BFC0-3B4C5D6E7F80",
            "texture bad-main-color "
            "https://localhost/api/textures/update/5E6F7A8B-9CAD-4EBF-80D1-4C5D6E7F8091",
            "texture no-joint https://localhost/api/textures/update/7A8B9CAD-BECF-4D01-92E3-5D6E7F8091A2",
        };
        for (const std::string& line : expected)
            EXPECT_EQ(program.ReadLine(), line);
        // The request is sent only after the ready line, whose port the regex captures.
        const std::optional<std::string> ready = program.ReadLine();
        ASSERT_TRUE(ready.has_value());
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*ready, match, std::regex(R"(ready 127\.0\.0\.1:(\d+))"))) << *ready;

        // The CA file the program wrote is trusted for this run, so the HTTPS client accepts the
        // server's certificate for localhost.
        zvtest::AddTestRootCertificate(zvtest::ReadWholeFile(caFile));
        const HttpsRequest request("localhost", normalTarget + "?lang=en", match[1].str(), 11);
        const HttpsDownloadResult result = request.Download((folder / "package.zip").string());
        EXPECT_EQ(result.status, 200);
        EXPECT_TRUE(result.text == normalPackage);
        // The log line gives the method, the full target with its query, the status, the byte
        // count of the package and the fixture's name.
        EXPECT_EQ(program.ReadLine(), "GET " + normalTarget + "?lang=en -> 200, " +
                                          std::to_string(normalPackage.size()) + " bytes (normal)");

        program.Signal(signal);
        EXPECT_EQ(program.ReadLine(), std::string("stopping on ") + name);
        EXPECT_EQ(program.ReadLine(), "stopped");
        EXPECT_EQ(program.Wait(), 0);
        // Clearing inside the loop means the second run trusts only the CA of its own program.
        zvtest::ClearTestRootCertificates();
    }
}

TEST_F(StandinProgramTest, WrongArgumentsAreNamedWithTheUsage) {
    RunningProgram program({"--ca-file", (folder / "ca.pem").string()});
    // Exit code 2 marks an argument error, and the CA file is never written.
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_EQ(program.ReadErrors(), "veltrano-standin: --port is required\n"
                                    "usage: veltrano-standin --port N --ca-file PATH [--address A]\n");
    EXPECT_FALSE(fs::exists(folder / "ca.pem"));
}

TEST_F(StandinProgramTest, HelpPrintsTheUsage) {
    RunningProgram program({"--help"});
    EXPECT_EQ(program.ReadLine(), "usage: veltrano-standin --port N --ca-file PATH [--address A]");
    EXPECT_EQ(program.Wait(), 0);
}

TEST_F(StandinProgramTest, FailsWhenItCannotStart) {
    // A listening acceptor holds a port, so a program told to use it cannot bind.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The unwritable case names "ca.pem.partial", so the CA goes first to a partial name. The
    // final name must never appear. For the taken port, only the system's message is matched.
    const Case cases[] = {
        {{"--port", "0", "--ca-file", (folder / "no-folder" / "ca.pem").string()},
         "veltrano-standin: cannot write " + (folder / "no-folder" / "ca.pem.partial").string() + "\n"},
        {{"--port", port, "--ca-file", (folder / "ca.pem").string()}, "Address already in use"},
        {{"--port", "0", "--ca-file", (folder / "ca.pem").string(), "--address", "not-an-address"},
         "veltrano-standin: \"not-an-address\" is no IP address\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        RunningProgram program(c.arguments);
        EXPECT_EQ(program.Wait(), 1);
        const std::string errors = program.ReadErrors();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        // No line arrives within a second, so neither a texture line nor a ready line was printed.
        EXPECT_EQ(program.ReadLine(1s), std::nullopt);
        EXPECT_FALSE(fs::exists(folder / "ca.pem"));
    }
}
