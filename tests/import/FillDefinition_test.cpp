#include "import/FillDefinition.hpp"

#include "import/GdlTestSupport.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using gdltest::ScriptedChannel;
using veltrano::models::Lineconfig;

namespace {

Lineconfig Line(double startX, double startY, double repeatX, double repeatY, double offsetX, double offsetY,
                double dashFactor) {
    Lineconfig line;
    line.StartX.Set(startX);
    line.StartY.Set(startY);
    line.RepeatX.Set(repeatX);
    line.RepeatY.Set(repeatY);
    line.OffsetX.Set(offsetX);
    line.OffsetY.Set(offsetY);
    line.DashFactor.Set(dashFactor);
    return line;
}

std::vector<double> Values(const Lineconfig& line) {
    return {*line.StartX.value,  *line.StartY.value,  *line.RepeatX.value,   *line.RepeatY.value,
            *line.OffsetX.value, *line.OffsetY.value, *line.DashFactor.value};
}

// A hatch as the packages bring it: three head lines, then one line per hatch line, each ending in a line
// feed, so that the part after the last line feed is the empty last one.
const GS::UniString threeLineHatch = "*VLT_HALF_BOND, half bond 210x50\n"
                                     ";%TYPE=MODEL\n"
                                     ";%UNITS=M\n"
                                     "bed, 0, 0, 0.215, 0, 0, 0.065, 1\n"
                                     "perpend,0,0,0,0.065,0.1075,0.065,0.5\n"
                                     "diagonal , 0.1 , -0.05 , 0.3 , -0.0026179 , 0 , 0.13 , 1.25\r\n";

std::string Written(const FillDefinition& fill) {
    GS::MemoryOChannel channel;
    EXPECT_EQ(WriteFillDefinition(fill, channel), 0);
    return channel.Data();
}

} // namespace

TEST(FillDefinition, ReadsTheLinesBetweenTheHeadAndTheLastLine) {
    const FillDefinition fill(threeLineHatch, "Half bond");
    EXPECT_EQ(fill.name, "Half bond");
    ASSERT_EQ(fill.lines.GetSize(), 3u);
    EXPECT_EQ(Values(fill.lines[0]), (std::vector<double>{0, 0, 0.215, 0, 0, 0.065, 1}));
    EXPECT_EQ(Values(fill.lines[1]), (std::vector<double>{0, 0, 0, 0.065, 0.1075, 0.065, 0.5}));
    EXPECT_EQ(Values(fill.lines[2]), (std::vector<double>{0.1, -0.05, 0.3, -0.0026179, 0, 0.13, 1.25}));
}

TEST(FillDefinition, CountsLinesByTheirPlaceInTheText) {
    const GS::UniString line = "x, 1, 2, 3, 4, 5, 6, 7";
    struct CountCase {
        GS::UniString text;
        USize lines;
    };
    const CountCase cases[] = {
        {"", 0},
        {"a\nb\nc\n" + line, 0},                      // four parts: the line is the last one
        {"a\nb\nc\n" + line + "\n", 1},               // five parts, the last one empty
        {"a\nb\nc\n" + line + "\nend", 1},            // five parts
        {"a\nb\nc\n" + line + "\n" + line + "\n", 2}, // the final line feed leaves an empty last part
        {"a\nb\nc\n\n" + line + "\n  \r\nend", 1},    // blank lines carry no line and are passed over
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillDefinition(c.text, "f").lines.GetSize(), c.lines) << c.text.ToCStr();
}

TEST(FillDefinition, DefaultConstructionAndAssignment) {
    FillDefinition fill;
    EXPECT_TRUE(fill.lines.IsEmpty());
    EXPECT_TRUE(fill.name.IsEmpty());
    fill = FillDefinition(threeLineHatch, "other");
    EXPECT_EQ(fill.lines.GetSize(), 3u);
    EXPECT_EQ(fill.name, "other");
}

TEST(ParseFillLine, TrimsFieldsAndNeverReadsTheFirstOne) {
    const std::vector<double> expected{0.5, -1, 2e-3, 4, 5, 6, 0.25};
    const GS::UniString texts[] = {
        "line,0.5,-1,2e-3,4,5,6,0.25",
        ",0.5,-1,2e-3,4,5,6,0.25",
        "12 not a number,  0.5 ,\t-1,2e-3 , 4,5,6,0.25\r",
        "x,0.5,-1,2e-3,4,5,6,0.25,99,-3.5", // further numbers are read and not used
        "x,0.5mm,-1,2e-3,4,5,6,0.25",       // a number is read as far as it goes
    };
    for (const auto& text : texts) {
        Lineconfig line;
        ParseFillLine(line, text);
        EXPECT_EQ(Values(line), expected) << text.ToCStr();
    }
}

TEST(ParseFillLine, RefusesLinesThatDoNotReadAndLeavesTheLineAlone) {
    struct BadCase {
        GS::UniString text;
        bool outOfRange;
    };
    const BadCase cases[] = {
        {"x,1,2,3,4,5,6,7,eight", false}, // a ninth field must be a number too
        {"x,1,2,,4,5,6,7", false},        // an empty field is no number
        {"x,1,2,3,4,5,6", false},         // six numbers
        {"", false},
        {"x", false},
        {"x,1,2,3,4,5,6,1e999", true},
    };
    for (const auto& c : cases) {
        Lineconfig line;
        if (c.outOfRange)
            EXPECT_THROW(ParseFillLine(line, c.text), std::out_of_range) << c.text.ToCStr();
        else
            EXPECT_THROW(ParseFillLine(line, c.text), std::invalid_argument) << c.text.ToCStr();
        EXPECT_FALSE(line.StartX.value.has_value());
        EXPECT_FALSE(line.DashFactor.value.has_value());
    }
    EXPECT_THROW(FillDefinition("a\nb\nc\nx,1,2,3,4,5,6,7,eight\nend", "f"), std::invalid_argument);
    EXPECT_THROW(FillDefinition("a\nb\nc\nx,1,2,3\nend", "f"), std::invalid_argument);
}

TEST(FormatFillLine, WritesSpacingWholeDegreesStartAndDashes) {
    struct FormatCase {
        Lineconfig line;
        const char* expected;
    };
    const FormatCase cases[] = {
        // DashFactor 1: one length, the whole repeat.
        {Line(0, 0, 0.215, 0, 0, 0.065, 1), "0.065000, 0, 0.000000, 0.000000, 1, 0.215000"},
        // DashFactor 0.5: dash and gap of half the repeat each.
        {Line(0, 0, 0, 0.065, 0.1075, 0.065, 0.5), "0.125623, 90, 0.000000, 0.000000, 2, 0.032500, 0.032500"},
        // DashFactor 1.25: the gap goes negative and keeps its sign; -0.49997 degrees truncate to 0.
        {Line(0.1, -0.05, 0.3, -0.0026179, 0, 0.13, 1.25),
         "0.130000, 0, 0.100000, -0.050000, 2, 0.375014, -0.075003"},
        // 89.9999 degrees are written 89.
        {Line(0, 0, 0.0000017453, 1, 1, 0, 1), "1.000000, 89, 0.000000, 0.000000, 1, 1.000000"},
        // -179.49999 degrees are written -179.
        {Line(0, 0, -0.215, -0.0018763, 0.5, 0, 1), "0.500000, -179, 0.000000, 0.000000, 1, 0.215008"},
        // Straight back is +180, a zero dash factor draws nothing.
        {Line(2, 3, -1, 0, 0, 0, 0), "0.000000, 180, 2.000000, 3.000000, 2, 0.000000, 1.000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFillLine(c.line).ToCStr(), c.expected);
}

TEST(FormatFillLine, ALineWithoutDirectionIsWrittenAtZeroDegrees) {
    const double nan = std::nan("");
    const std::string text = FormatFillLine(Line(0, 0, nan, 0, 0, 0.065, 1)).ToCStr();
    EXPECT_EQ(text.substr(0, 20), "0.065000, 0, 0.00000");
    // A dash factor that is no number is not 1: a dash and a gap.
    const std::string notOne = FormatFillLine(Line(0, 0, 0.215, 0, 0, 0.065, nan)).ToCStr();
    EXPECT_EQ(notOne.substr(0, 40), "0.065000, 0, 0.000000, 0.000000, 2, nan,");
}

TEST(WriteFillDefinition, WritesTheStatementForThreeLines) {
    EXPECT_EQ(Written(FillDefinition(threeLineHatch, "Half bond - 210x50 - 12.00-10.00")),
              R"(DEFINE FILL "Half bond - 210x50 - 12.00-10.00" 85, 255, 136, 255, 34, 255, 136, 255, 
0.001, 0, 3, 
0.065000, 0, 0.000000, 0.000000, 1, 0.215000,
0.125623, 90, 0.000000, 0.000000, 2, 0.032500, 0.032500,
0.130000, 0, 0.100000, -0.050000, 2, 0.375014, -0.075003

)");
}

TEST(WriteFillDefinition, WritesTheStatementForOneAndForNoLine) {
    FillDefinition one;
    one.name = "say \"hi\"";
    one.lines.Push(Line(0.0325, 0, 0.215, 0, -0.1075, 0.065, 1));
    // A quote in the name would end the GDL string early.
    EXPECT_EQ(Written(one), R"(DEFINE FILL "say 'hi'" 85, 255, 136, 255, 34, 255, 136, 255, 
0.001, 0, 1, 
0.125623, 0, 0.032500, 0.000000, 1, 0.215000

)");

    FillDefinition none;
    none.name = "empty";
    EXPECT_EQ(Written(none), R"(DEFINE FILL "empty" 85, 255, 136, 255, 34, 255, 136, 255, 
0.001, 0, 0, 


)");
}

TEST(WriteFillDefinition, StopsAtTheFirstRefusedPieceButNotAtSeparators) {
    const FillDefinition fill(threeLineHatch, "f");
    struct RefusalCase {
        std::set<int> refused;
        int result;
        std::size_t writes;
    };
    // Writes: 1 name, 2 pattern, 3 count, 4 line, 5 ",\n", 6 line, 7 ",\n", 8 line, 9 "\n", 10 "\n".
    const RefusalCase cases[] = {
        {{1}, ScriptedChannel::refusal, 1},
        {{3}, ScriptedChannel::refusal, 3},
        {{6}, ScriptedChannel::refusal, 6},
        {{5, 7}, 0, 10},
        {{9, 10}, 0, 10},
        {{}, 0, 10},
    };
    for (const auto& c : cases) {
        ScriptedChannel channel(c.refused);
        EXPECT_EQ(WriteFillDefinition(fill, channel), c.result);
        EXPECT_EQ(channel.writes.size(), c.writes);
    }
}
