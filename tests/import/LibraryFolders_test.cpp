/*
 * Checks how LibraryFolderName makes a library folder name from any text. Plain text, accented
 * letters, quotes and four-byte characters are kept. Each slash, backslash and control character
 * becomes one underscore. An empty text, "." and ".." become "_". Over-long names are cut to
 * MaxLibraryFolderNameBytes at a character boundary. Every case goes in as UTF-8 and its result is
 * compared as UTF-8.
 */
#include "import/LibraryFolders.hpp"

#include <gtest/gtest.h>

#include <string>

using veltrano::services::LibraryFolderName;
using veltrano::services::MaxLibraryFolderNameBytes;

namespace {

// Joins piece the given number of times; with the four-byte brick, n repeats are exactly 4n bytes.
std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(LibraryFolderName, KeepsWhatAFolderNameMayHoldAndMakesTheRestOne) {
    const std::string brick = "\xF0\x9F\xA7\xB1"; // four bytes in UTF-8
    struct NameCase {
        std::string text;
        std::string expected;
    };
    // The cut cases fix the limit: 31 bricks (124 bytes) come down to 30 (120 bytes), and "a" plus
    // 30 bricks (121 bytes) come down to "a" plus 29 (117 bytes), so they hold only for a limit of
    // 120. Each of "\r", "\n", "\t" and "\x7F" becomes its own underscore. "..." and the dots of
    // "../up" stay, and only the slash is replaced.
    const NameCase cases[] = {
        {"Halfsteens verband - WF 210x50x100", "Halfsteens verband - WF 210x50x100"},
        {"Ros\xC3\xA9 & \"wit\" 'x' `y` " + brick, "Ros\xC3\xA9 & \"wit\" 'x' `y` " + brick},
        {"Rood\\wit/geel", "Rood_wit_geel"},
        {"two\r\nlines\tand\x7F", "two__lines_and_"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"...", "..."},
        {"../up", ".._up"},
        {std::string(300, 'x'), std::string(MaxLibraryFolderNameBytes, 'x')},
        // Cut after the last whole character that fits, never inside one.
        {Repeated(brick, 31), Repeated(brick, 30)},
        {"a" + Repeated(brick, 30), "a" + Repeated(brick, 29)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryFolderName(GS::UniString(c.text, GS::CC_UTF8)).ToUtf8(), c.expected) << c.text;
}
