/*
 * These tests cover the GDL text helpers. WriteGdlText sends text to an output channel and passes
 * on its result. formatGdlDouble prints six decimals cut to a length. GdlVector writes a
 * three-element DIM array. GdlStringContent makes a name safe to quote, and LongestGdlLine
 * measures script lines in bytes. ScriptedChannel records each write and can refuse chosen writes,
 * so the tests see both the exact bytes and how a refusal is handled.
 */
#include "import/GdlText.hpp"
#include "import/GdlVector.hpp"

#include "import/GdlTestSupport.hpp"

#include <gtest/gtest.h>

using gdltest::ScriptedChannel;

// The whole text arrives in a single write, with its bytes, quotes and CR LF unchanged and no
// terminating NUL.
TEST(WriteGdlText, WritesTheSystemCodePageBytesWithoutTerminatorInOneWrite) {
    ScriptedChannel channel;
    EXPECT_EQ(WriteGdlText(GS::UniString("Fl\xC3\xA4"
                                         "che \"1\"\r\n"),
                           channel),
              0);
    EXPECT_EQ(channel.writes, (std::vector<std::string>{"Fl\xC3\xA4"
                                                        "che \"1\"\r\n"}));
}

TEST(WriteGdlText, ReportsTheChannelsResult) {
    // The channel refuses its first write, and that error code is returned unchanged.
    ScriptedChannel channel({1});
    EXPECT_EQ(WriteGdlText("x", channel), ScriptedChannel::refusal);
}

// The text is cut, not rounded. For example, 123456789.1234567 prints as "123456789.123457", which
// is 16 characters, so it is cut to 15 and the 7 goes. A negative value that prints as zero keeps
// its minus sign, and a maximum of 0 gives an empty text.
TEST(FormatGdlDouble, GivesSixDecimalsCutToTheMaximumLength) {
    struct FormatCase {
        double value;
        unsigned maxLength;
        const char* expected;
    };
    const FormatCase cases[] = {
        {1.0, 15, "1.000000"},
        {0.065, 15, "0.065000"},
        {-0.0000004, 15, "-0.000000"},
        {0.08378237148858, 15, "0.083782"},
        {12345678.1234567, 15, "12345678.123457"},  // exactly 15 characters: nothing cut
        {123456789.1234567, 15, "123456789.12345"}, // 16 characters: the sixth decimal goes
        {-123456789.5, 15, "-123456789.5000"},
        {2.5, 3, "2.5"},
        {2.5, 0, ""},
        {1e20, 100, "100000000000000000000.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatGdlDouble(c.value, c.maxLength).ToCStr(), c.expected) << c.value;
}

// The DIM line ends in a bare LF, while each assignment ends in CR LF. The third value,
// 123456789.987654, loses its last decimal to the 15-character cut.
TEST(GdlVector, DeclaresItsArrayWithABareLineFeedAndThreeAssignments) {
    const GdlVector vector("tmp_C4D_CHCOL_COLOR", 1.0, 0.5, 123456789.987654);
    EXPECT_EQ(vector.ToDimText().ToCStr(), "DIM tmp_C4D_CHCOL_COLOR[3]\n"
                                           "tmp_C4D_CHCOL_COLOR[1] = 1.000000\r\n"
                                           "tmp_C4D_CHCOL_COLOR[2] = 0.500000\r\n"
                                           "tmp_C4D_CHCOL_COLOR[3] = 123456789.98765\r\n");
}

// The second channel refuses both writes, yet WriteDim and WriteName still return 0 and still make
// exactly one write each.
TEST(GdlVector, WritesItsDeclarationAndNameAndAlwaysReturnsZero) {
    const GdlVector vector("tmp_V", 0, 0, 0);
    ScriptedChannel channel;
    EXPECT_EQ(vector.WriteDim(channel), 0);
    EXPECT_EQ(vector.WriteName(channel), 0);
    EXPECT_EQ(channel.writes, (std::vector<std::string>{vector.ToDimText().ToCStr(), "tmp_V"}));

    ScriptedChannel refusing({1, 2});
    EXPECT_EQ(vector.WriteDim(refusing), 0);
    EXPECT_EQ(vector.WriteName(refusing), 0);
    EXPECT_EQ(refusing.writes.size(), 2u);
}

// Changing the original after copying must leave both the copy and the assigned vector unchanged.
TEST(GdlVector, CopiesAllFields) {
    GdlVector original("a", 1, 2, 3);
    GdlVector copy(original);
    GdlVector assigned;
    assigned = original;
    original.name = "b";
    original.x = 9;
    for (const GdlVector* v : {&copy, &assigned}) {
        EXPECT_EQ(v->name, "a");
        EXPECT_EQ(v->x, 1);
        EXPECT_EQ(v->y, 2);
        EXPECT_EQ(v->z, 3);
    }
}

// Double quotes and backticks become single quotes, while CR, LF, tab and DEL become spaces;
// backslash, ampersand, apostrophe and other UTF-8 characters are kept. Cuts keep whole
// characters: 64 two-byte characters make 128 bytes, 42 three-byte ones 126 and 32 four-byte ones
// 128. With 127 'a', a four-byte character would reach 131 bytes, so it is dropped.
TEST(GdlStringContent, KeepsOrdinaryNamesAndTurnsWhatWouldBreakAStringIntoHarmlessCharacters) {
    struct NameCase {
        GS::UniString name;
        GS::UniString expected;
    };
    const NameCase cases[] = {
        {"Halfsteens verband - WF 210x50x100", "Halfsteens verband - WF 210x50x100"},
        {"Rood & wit \\ \xC3\xA9\xF0\x9F\xA7\xB1 it's", "Rood & wit \\ \xC3\xA9\xF0\x9F\xA7\xB1 it's"},
        {"say \"hi\" `now`", "say 'hi' 'now'"},
        {"two\r\nlines\tand\x7F", "two  lines and "},
        // Long names are cut by their bytes in the script, after the last whole character that fits.
        {GS::UniString(std::string(300, 'G')), GS::UniString(std::string(MaxGdlNameBytes, 'G'))},
        {GS::UniString(std::u32string(300, U'\x00E9')), GS::UniString(std::u32string(64, U'\x00E9'))},
        {GS::UniString(std::u32string(300, U'\x7816')), GS::UniString(std::u32string(42, U'\x7816'))},
        {GS::UniString(std::u32string(300, U'\x1F9F1')), GS::UniString(std::u32string(32, U'\x1F9F1'))},
        {GS::UniString(std::u32string(127, U'a') + U"\x1F9F1"), GS::UniString(std::string(127, 'a'))},
        {GS::UniString(std::u32string(124, U'a') + U"\x1F9F1\x1F9F1"),
         GS::UniString(std::u32string(124, U'a') + U"\x1F9F1")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GdlStringContent(c.name).ToUtf8(), c.expected.ToUtf8()) << c.name.ToUtf8();
}

// Line breaks themselves are not counted. In the last case the 257 x's are longest, and the NUL
// after the CR LF forms a line of one byte.
TEST(LongestGdlLine, CountsBytesBetweenLineBreaks) {
    struct LineCase {
        std::string script;
        std::size_t longest;
    };
    const LineCase cases[] = {
        {"", 0},
        {"abc\r\nde\n", 3},
        {"a\nabcd", 4},
        {"\xC3\xA9\xF0\x9F\xA7\xB1x\r\n", 7}, // three characters of two, four and one bytes
        {std::string(257, 'x') + "\r\n" + std::string(1, '\0'), 257},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LongestGdlLine(c.script), c.longest) << c.script;
}
