#include "standin/StandinOptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using standin::ParseStandinOptions;
using standin::StandinOptions;

TEST(StandinOptionsTest, ReadsThePortTheCaFileAndTheAddressInEitherForm) {
    struct Case {
        std::vector<std::string> arguments;
        unsigned short port;
        std::string caFile;
        std::string address;
    };
    const Case cases[] = {
        {{"--port", "443", "--ca-file", "out/ca.pem"}, 443, "out/ca.pem", "127.0.0.1"},
        {{"--ca-file=ca.pem", "--port=0"}, 0, "ca.pem", "127.0.0.1"},
        {{"--port", "65535", "--ca-file", "ca.pem", "--address", "::1"}, 65535, "ca.pem", "::1"},
        {{"--address=127.0.0.2", "--port", "8443", "--ca-file", "a=b.pem"}, 8443, "a=b.pem", "127.0.0.2"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseStandinOptions(c.arguments);
        // If parsing fails, the streamed message shows the parser's error text.
        ASSERT_TRUE(std::holds_alternative<StandinOptions>(parsed)) << std::get<std::string>(parsed);
        const StandinOptions& options = std::get<StandinOptions>(parsed);
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.caFile, c.caFile);
        EXPECT_EQ(options.address, c.address);
        EXPECT_FALSE(options.help);
    }
}

TEST(StandinOptionsTest, SaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // A missing --port is reported before a missing --ca-file, so an empty list names the port. An
    // option given last with no value "needs a value". The port must lie in 0 to 65535 and is
    // quoted back as given, even when empty. --help=yes is unknown because help takes no value.
    const Case cases[] = {
        {{}, "--port is required"},
        {{"--ca-file", "ca.pem"}, "--port is required"},
        {{"--port", "443"}, "--ca-file is required"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "443", "--ca-file"}, "--ca-file needs a value"},
        {{"--port", "65536", "--ca-file", "ca.pem"}, "--port needs a number from 0 to 65535, not \"65536\""},
        {{"--port", "-1", "--ca-file", "ca.pem"}, "--port needs a number from 0 to 65535, not \"-1\""},
        {{"--port=", "--ca-file", "ca.pem"}, "--port needs a number from 0 to 65535, not \"\""},
        {{"--port", "443", "--ca-file="}, "--ca-file needs a path"},
        {{"--port", "443", "--ca-file", "ca.pem", "--address="}, "--address needs an address"},
        {{"--port", "443", "--ca-file", "ca.pem", "--verbose"}, "unknown argument --verbose"},
        {{"serve"}, "unknown argument serve"},
        {{"--help=yes"}, "unknown argument --help=yes"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseStandinOptions(c.arguments);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

TEST(StandinOptionsTest, HelpNeedsNothingElse) {
    // --help alone parses without --port or --ca-file and sets help.
    const auto parsed = ParseStandinOptions({"--help"});
    ASSERT_TRUE(std::holds_alternative<StandinOptions>(parsed));
    EXPECT_TRUE(std::get<StandinOptions>(parsed).help);
}
