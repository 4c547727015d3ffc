/*
 * Checks GS::UniString: bytes survive conversion in and out under each character code, Split keeps
 * empty parts, and comparison, trimming, case change, replacement, search, substring and Printf
 * give the expected text.
 */
#include "GSRoot/UniString.hpp"

#include <gtest/gtest.h>

using GS::UniString;

TEST(UniString, BytesRoundTripUnderEveryCode) {
    const std::string samples[] = {"", "plain", "Belgi\xC3\xAB", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80",
                                   "bad \xFF\xFE tail", "cut \xC3", "over\xC0\xAFlong"};
    for (const auto& bytes : samples)
        for (auto code : {GS::CC_System, GS::CC_UTF8, GS::CC_JsonUTF8})
            EXPECT_EQ(UniString(bytes, code).ToCStr(code), bytes) << bytes;
    // Seven bytes give a length of 6, so the two bytes after the five letters count as one
    // character.
    EXPECT_EQ(UniString("Belgi\xC3\xAB").GetLength(), 6u);
}

TEST(UniString, SplitCountsEmptyParts) {
    struct Case {
        const char* text;
        const char* separator;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,b", ",", {"a", "b"}},
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"line1\nline2\n", "\n", {"line1", "line2", ""}},
        {"a--b", "--", {"a", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& part : UniString(c.text).Split(c.separator))
            got.push_back(part.ToCStr());
        EXPECT_EQ(got, c.parts) << c.text;
    }
}

TEST(UniString, CaseFoldingComparisonAndEditing) {
    EXPECT_TRUE(UniString("TextureId").IsEqual("textureid", GS::CaseInsensitive));
    EXPECT_FALSE(UniString("TextureId").IsEqual("textureid", GS::CaseSensitive));
    EXPECT_FALSE(UniString("abc").IsEqual("abcd", GS::CaseInsensitive));
    EXPECT_EQ(UniString("abc").Compare("ABD", GS::CaseInsensitive), UniString::Less);
    EXPECT_EQ(UniString(" \t x y \r\n").Trim(), UniString("x y"));
    EXPECT_EQ(UniString("a8b2c0").ToUpperCase(), UniString("A8B2C0"));

    UniString text("1,5;2,25");
    // ReplaceAll returns how many replacements it made.
    EXPECT_EQ(text.ReplaceAll(",", "."), 2u);
    EXPECT_EQ(text, UniString("1.5;2.25"));
    EXPECT_TRUE(UniString("C:\\x\\veltrano\\a.jpg").Contains("\\veltrano\\"));
    // A length past the end is cut to what remains, and a start past the end gives an empty
    // string.
    EXPECT_EQ(UniString("abcdef").GetSubstring(4, 10), UniString("ef"));
    EXPECT_EQ(UniString("abc").GetSubstring(7, 1), UniString());
    EXPECT_EQ(UniString::Printf("failed\n %s", "x\xC3\xAB").ToCStr(), "failed\n x\xC3\xAB");
}
