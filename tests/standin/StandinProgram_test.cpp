#include "standin/FixtureTextures.hpp"

#include "network/HttpsRequest.hpp"
#include "testing/TestRootCertificates.hpp"
#include "testing/ZipTestArchives.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& arguments) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> all = {VELTRANO_STANDIN_PATH};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&pid_, VELTRANO_STANDIN_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " VELTRANO_STANDIN_PATH);
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The next line of the standard output, without its line break; empty when none comes in time.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 20s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const std::size_t at = buffer_.find('\n'); at != std::string::npos) {
                std::string line = buffer_.substr(0, at);
                buffer_.erase(0, at + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd descriptor{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t read = ::read(out_, chunk, sizeof chunk);
            if (read <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(read));
        }
    }

    // Everything the program wrote to its standard error until it closed it.
    std::string Errors() {
        std::string text;
        char chunk[4096];
        ssize_t read = 0;
        while ((read = ::read(err_, chunk, sizeof chunk)) > 0)
            text.append(chunk, static_cast<std::size_t>(read));
        return text;
    }

    void Signal(int signal) { ::kill(pid_, signal); }

    // The exit code; -1 when a signal ended the program.
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = 0;
    int out_ = -1;
    int err_ = -1;
    std::string buffer_;
};

class StandinProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zv-standin-program-" + std::to_string(::getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        zvtest::ClearTestRootCertificates();
        fs::remove_all(folder);
    }
    fs::path folder;
};

} // namespace

TEST_F(StandinProgramTest, PrintsTheAddressesServesAndStopsOnASignal) {
    const std::string normalTarget = std::string("/api/textures/update/") + standin::fixtureIds::normal;
    const std::string normalPackage = standin::MakeFixtureTextures().front().package;
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        const fs::path caFile = folder / (std::string(name) + ".pem");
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
        const std::optional<std::string> ready = program.ReadLine();
        ASSERT_TRUE(ready.has_value());
        std::smatch match;
        ASSERT_TRUE(std::regex_match(*ready, match, std::regex(R"(ready 127\.0\.0\.1:(\d+))"))) << *ready;

        zvtest::AddTestRootCertificate(zvtest::ReadWholeFile(caFile));
        const HttpsRequest request("localhost", normalTarget + "?lang=en", match[1].str(), 11);
        const HttpsDownloadResult result = request.Download((folder / "package.zip").string());
        EXPECT_EQ(result.status, 200);
        EXPECT_TRUE(result.text == normalPackage);
        EXPECT_EQ(program.ReadLine(), "GET " + normalTarget + "?lang=en -> 200, " +
                                          std::to_string(normalPackage.size()) + " bytes (normal)");

        program.Signal(signal);
        EXPECT_EQ(program.ReadLine(), std::string("stopping on ") + name);
        EXPECT_EQ(program.ReadLine(), "stopped");
        EXPECT_EQ(program.Wait(), 0);
        zvtest::ClearTestRootCertificates();
    }
}

TEST_F(StandinProgramTest, WrongArgumentsAreNamedWithTheUsage) {
    RunningProgram program({"--ca-file", (folder / "ca.pem").string()});
    EXPECT_EQ(program.Wait(), 2);
    EXPECT_EQ(program.Errors(), "veltrano-standin: --port is required\n"
                                "usage: veltrano-standin --port N --ca-file PATH [--address A]\n");
    EXPECT_FALSE(fs::exists(folder / "ca.pem"));
}

TEST_F(StandinProgramTest, HelpPrintsTheUsage) {
    RunningProgram program({"--help"});
    EXPECT_EQ(program.ReadLine(), "usage: veltrano-standin --port N --ca-file PATH [--address A]");
    EXPECT_EQ(program.Wait(), 0);
}

TEST_F(StandinProgramTest, FailsWhenItCannotStart) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(taken.local_endpoint().port());
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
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
        const std::string errors = program.Errors();
        EXPECT_NE(errors.find(c.error), std::string::npos) << errors;
        EXPECT_EQ(program.ReadLine(1s), std::nullopt);
        EXPECT_FALSE(fs::exists(folder / "ca.pem"));
    }
}
