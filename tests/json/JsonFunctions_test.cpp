/*
 * Tests how AllKinds models are read from and written to JSON. A text is either read whole or
 * refused whole, detail::Parse gives the matching ParseOutcome, and MalformedReason names the
 * fault and its byte, counted from 1. Most tests send one text through several readers
 * (FromJsonString, FromJson, ParseArray, ReadJsonFile) and compare the results as text through
 * Json. TempFolder gives each file test its own folder. CountedCopies keeps a static counter that
 * a test resets before it measures.
 */
#include "json/AllKindsModel.hpp"
#include "json/JsonFunctions.hpp"
#include "testing/RepeatedText.hpp"

#include "InputOutput/FileSystem.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testmodels::AllKinds;
using namespace zorvane::json;
using zvtest::Repeat;

namespace {
// Compares models by their written text, so a model that read nothing shows as "{}".
std::string Json(const AllKinds& model) { return ToJsonString(model, true).ToCStr(); }

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so concurrent test processes and
        // the tests of one run never share files.
        root_ = std::filesystem::temp_directory_path() /
                ("json-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first clears anything left by a run that stopped before TearDown.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    IO::Location At(const char* name) const { return IO::Location(root_ / name); }
    // Binary mode writes zero bytes and \r\n exactly as given, which the tests on trailing bytes
    // rely on.
    void WriteBytes(const char* name, const std::string& bytes) const {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    std::string ReadBytes(const char* name) const {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::filesystem::path root_;
};
} // namespace

TEST(JsonFunctions, TextThatIsNotOneObjectGivesTheDefaultModel) {
    // None of these texts is a single JSON object: empty, a root that is not an object, trailing
    // text, a cut object, two roots, a UTF-8 byte-order mark and a UTF-16 one.
    const char* texts[] = {"", "[]", "\"x\"", "5", R"({"Int":1} x)", R"({"Int":1)", "{\"Int\":1}{}", "\xEF\xBB\xBF{\"Int\":1}",
                           "\xFF\xFE"};
    for (const char* text : texts) {
        EXPECT_EQ(Json(FromJsonString<AllKinds>(text)), "{}") << text;
        EXPECT_EQ(Json(FromJson<AllKinds>(GS::UniString(text), GS::CC_UTF8)), "{}") << text;
    }
    // With this encoding, white space around the root object is accepted and the member is read.
    EXPECT_EQ(Json(FromJson<AllKinds>(GS::UniString(" {\"Int\":1} \n"), GS::CC_JsonUTF8)), R"({"Int":1})");
}

TEST(JsonFunctions, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    const std::string deep(100000, '[');
    // 100000 unclosed brackets give the default model without overflowing the stack.
    EXPECT_EQ(Json(FromJsonString<AllKinds>(deep.c_str())), "{}");
    EXPECT_EQ(ParseArray<AllKinds>(deep.c_str()).GetSize(), 0u);
    const std::string closed = std::string(50000, '[') + std::string(50000, ']');
    rapidjson::Document document;
    // The closed form is well-formed JSON, so the result TooDeep, not Malformed, shows that the
    // depth limit alone refuses it.
    EXPECT_EQ(detail::Parse(document, closed.data(), closed.size(), ElementCost<AllKinds>), ParseOutcome::TooDeep);
    EXPECT_EQ(ParseArray<AllKinds>(closed.c_str()).GetSize(), 0u);
}

TEST(JsonFunctions, ParseArrayTakesEveryElement) {
    // An object root, or no JSON at all, gives no items. Inside an array, null and 7 each still
    // give one default model, so three items come back.
    EXPECT_EQ(ParseArray<AllKinds>(R"({"Int":1})").GetSize(), 0u);
    EXPECT_EQ(ParseArray<AllKinds>("nonsense").GetSize(), 0u);
    const auto items = ParseArray<AllKinds>(R"([null,{"Int":2},7])");
    ASSERT_EQ(items.GetSize(), 3u);
    EXPECT_EQ(Json(items[0]), "{}");
    EXPECT_EQ(Json(items[1]), R"({"Int":2})");
    EXPECT_EQ(Json(items[2]), "{}");
}

namespace {
// Comma-separated objects without brackets: Numbered(3) is {"Int":0},{"Int":1},{"Int":2}.
std::string Numbered(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += (i == 0 ? R"({"Int":)" : R"(,{"Int":)") + std::to_string(i) + "}";
    return text;
}

// Nested(2) is "[[]]", two levels of arrays.
std::string Nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// One text with its expected outcome. objects and strings stay 0 for a refused text, whose model
// keeps empty arrays.
struct WholeCase {
    const char* what;
    std::string text;
    ParseOutcome outcome;
    // For a text that is read: the items of the model's two arrays.
    USize objects = 0;
    USize strings = 0;
};
} // namespace

// A text is read whole, or refused whole with the reason: no limit drops a part of it. What decides is what
// the text would cost in memory, not its count of elements.
TEST(JsonFunctions, ATextIsReadWholeOrRefusedWhole) {
    // The depth cases put Nested inside a member of the root object, which adds one level:
    // Nested(MaxNestingDepth - 1) reaches exactly MaxNestingDepth and is read, and one level more
    // is TooDeep. Members such as Other and Wide are not properties of AllKinds, yet they still
    // count toward the cost.
    const WholeCase cases[] = {
        {"more elements than a text of its length was once allowed",
         R"({"Objects":[)" + Repeat("{}", 5000) + R"(],"Strings":[)" + Repeat(R"("s")", 5000) + "]}",
         ParseOutcome::Read, 5000, 5000},
        {"more elements than one array was once allowed",
         R"({"Objects":[)" + Repeat(R"({"Name":"n"})", 70000) + R"(],"Strings":[)" + Repeat(R"("s")", 10000) +
             "]}",
         ParseOutcome::Read, 70000, 10000},
        {"one text of 4 MiB", R"({"Text":")" + std::string(4 << 20, 't') + R"(","Strings":["s"]})",
         ParseOutcome::Read, 0, 1},
        {"nested as deep as allowed", R"({"Strings":["s"],"Other":)" + Nested(MaxNestingDepth - 1) + "}",
         ParseOutcome::Read, 0, 1},
        {"nested deeper than allowed", R"({"Strings":["s"],"Other":)" + Nested(MaxNestingDepth) + "}",
         ParseOutcome::TooDeep},
        {"numbers in arrays nested in an array's elements",
         R"({"Strings":["s"],"Other":[)" + Repeat("[" + Repeat("0", 65536) + "]", 40) + "]}",
         ParseOutcome::TooCostly},
        {"empty objects that would each be a model", R"({"Objects":[)" + Repeat("{}", 2000000) + "]}",
         ParseOutcome::TooCostly},
        {"an object of millions of members",
         R"({"Strings":["s"],"Wide":{)" + Repeat(R"("a":0)", 1500000) + "}}", ParseOutcome::TooCostly},
        {"no JSON", R"({"Strings":["s"])", ParseOutcome::Malformed},
    };
    for (const auto& c : cases) {
        rapidjson::Document document;
        EXPECT_EQ(detail::Parse(document, c.text.data(), c.text.size(), ElementCost<AllKinds>), c.outcome) << c.what;
        // A refused parse leaves the document null, not partly filled.
        EXPECT_EQ(document.IsNull(), c.outcome != ParseOutcome::Read) << c.what;
        // Reading by explicit length covers the whole text; refused cases must give no items at
        // all.
        const auto model = FromJsonString<AllKinds>(c.text.data(), c.text.size());
        EXPECT_EQ(model.objects.items.GetSize(), c.objects) << c.what;
        EXPECT_EQ(model.strings.items.GetSize(), c.strings) << c.what;
        const char* reason = ParseOutcomeText(c.outcome);
        // ParseOutcomeText gives null only for Read and a reason text for every refusal.
        EXPECT_EQ(reason == nullptr, c.outcome == ParseOutcome::Read) << c.what;
    }
}

TEST(JsonFunctions, ParseArrayReadsAllOrNothing) {
    // Cost decides, not count: 70000 small objects are all read, while 2000000 empty ones, each of
    // which would become a model, give none.
    EXPECT_EQ(ParseArray<AllKinds>(("[" + Numbered(70000) + "]").c_str()).GetSize(), 70000u);
    const auto items = ParseArray<AllKinds>(("[" + Numbered(5000) + "]").c_str());
    ASSERT_EQ(items.GetSize(), 5000u);
    EXPECT_EQ(Json(items.GetLast()), R"({"Int":4999})");
    EXPECT_EQ(ParseArray<AllKinds>(("[" + Repeat("{}", 2000000) + "]").c_str()).GetSize(), 0u);
}

namespace {
// A model that counts how often it is copied.
struct CountedCopies final : BaseObject {
    // Counts copies made through either copy path, across all instances.
    static inline int copies = 0;
    Property<int> value{"Int"};

    CountedCopies() = default;
    CountedCopies(const CountedCopies& other) : BaseObject(other), value(other.value) { ++copies; }
    CountedCopies& operator=(const CountedCopies& other) {
        value = other.value;
        ++copies;
        return *this;
    }
    void FromJson(const JsonValue& object) override { value.FromJson(object); }
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override {
        value.ToJson(object, allocator, writeNulls);
    }
};
} // namespace

// A model read from a package may hold tens of thousands of others: writing it takes no copy of it.
TEST(JsonFunctions, WritingAModelCopiesNothing) {
    CountedCopies model;
    model.value.Set(5);
    // Reset after Set, so only copies made inside the two writers are counted.
    CountedCopies::copies = 0;
    EXPECT_EQ(ToJsonString(model, true).ToCStr(), R"({"Int":5})");
    EXPECT_EQ(ToJsonBytes(model, false), R"({"Int":5})");
    EXPECT_EQ(CountedCopies::copies, 0);
}

TEST(JsonFunctions, GuidArrayText) {
    // An empty array writes as "[]". Each GUID is written as upper-case text without the braces it
    // was built from.
    EXPECT_EQ(ToJsonString(GS::Array<API_Guid>()).ToCStr(), "[]");
    const GS::Guid guid("{0123ABCD-0000-4000-8000-00000000000F}");
    EXPECT_EQ(ToJsonString(GS::Array<API_Guid>{GSGuid2APIGuid(guid), GSGuid2APIGuid(guid)}).ToCStr(),
              R"(["0123ABCD-0000-4000-8000-00000000000F","0123ABCD-0000-4000-8000-00000000000F"])");
}

TEST_F(TempFolder, FileRoundTripWritesOneCompactLine) {
    AllKinds model;
    // The text holds a quote, a backslash and bytes above 0x7F. The expected file escapes the
    // first two and keeps the other bytes as they are.
    model.text.Set(GS::UniString("quote \" backslash \\ Belgi\xC3\xAB \xE2\x82\xAC"));
    model.intValue.Set(-3);
    model.strings.Set({"x", "y"});
    ASSERT_TRUE(WriteJsonFile(At("model.json"), model));
    // Keys follow the call order in AllKinds::ToJson, unset properties are left out, and no white
    // space or newline is written.
    EXPECT_EQ(ReadBytes("model.json"), "{\"Int\":-3,\"Text\":\"quote \\\" backslash \\\\ Belgi\xC3\xAB "
                                       "\xE2\x82\xAC\",\"Strings\":[\"x\",\"y\"]}");
    const auto back = ReadJsonFile<AllKinds>(At("model.json"), GS::CC_UTF8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(Json(*back), Json(model));

    // A second, shorter write leaves nothing of the first behind.
    ASSERT_TRUE(WriteJsonFile(At("model.json"), AllKinds()));
    EXPECT_EQ(ReadBytes("model.json"), "{}");
}

TEST_F(TempFolder, ReadingFiles) {
    // Only a file that cannot be read gives nullopt. Empty, plain-text and BOM-prefixed files give
    // a present default model.
    EXPECT_FALSE(ReadJsonFile<AllKinds>(At("missing.json"), GS::CC_UTF8).has_value());
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.json", ""}, {"plain.txt", "plain text"}, {"bom.json", "\xEF\xBB\xBF{\"Int\":1}"}};
    for (const auto& c : cases) {
        WriteBytes(c.name, c.bytes);
        const auto model = ReadJsonFile<AllKinds>(At(c.name), GS::CC_UTF8);
        ASSERT_TRUE(model.has_value()) << c.name;
        EXPECT_EQ(Json(*model), "{}") << c.name;
    }
}

// A text is read to its whole length: a zero byte, or anything but white space after the root value, makes
// it unreadable, whether it comes as bytes, as an array of items or as a file.
TEST_F(TempFolder, ATextIsReadToItsWholeLength) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes;
        ParseOutcome outcome;
    } cases[] = {
        {"a zero byte, then a second array", R"([{"Int":1}])"s + '\0' + R"([{"Int":1,"Text":"Removed"}])",
         ParseOutcome::Malformed},
        {"a zero byte at the end", R"([{"Int":1}])"s + '\0', ParseOutcome::Malformed},
        {"a zero byte after white space", R"([{"Int":1}] )"s + '\0' + " ", ParseOutcome::Malformed},
        {"a zero byte before the text", '\0' + R"([{"Int":1}])"s, ParseOutcome::Malformed},
        {"text after the root value", R"([{"Int":1}] [{"Int":2}])", ParseOutcome::Malformed},
        {"white space after the root value", "[{\"Int\":1}] \r\n\t", ParseOutcome::Read},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document document;
        EXPECT_EQ(detail::Parse(document, c.bytes.data(), c.bytes.size(), ElementCost<AllKinds>), c.outcome);
        const bool read = c.outcome == ParseOutcome::Read;
        EXPECT_EQ(ParseArray<AllKinds>(c.bytes).GetSize(), read ? 1u : 0u);
        // The same text with an object at its root.
        std::string object = c.bytes;
        // The first "[{" and the first "}]" become braces, so zero bytes and trailing text keep
        // their place around the root value; e.g. [{"Int":1}] [{"Int":2}] becomes {"Int":1}
        // [{"Int":2}].
        object.replace(object.find("[{"), 2, "{");
        object.replace(object.find("}]"), 2, "}");
        EXPECT_EQ(Json(FromJsonString<AllKinds>(object)), read ? R"({"Int":1})" : "{}") << object;
        WriteBytes("text.json", object);
        const auto fromFile = ReadJsonFile<AllKinds>(At("text.json"), GS::CC_UTF8);
        // ReadJsonFile still returns a value for a malformed file; only the model inside it is the
        // default.
        ASSERT_TRUE(fromFile.has_value());
        EXPECT_EQ(Json(*fromFile), read ? R"({"Int":1})" : "{}");
    }
}

TEST_F(TempFolder, WritingOverAFolderFails) {
    std::filesystem::create_directory(root_ / "folder.json");
    // The write returns false, and the folder in the way is left in place.
    EXPECT_FALSE(WriteJsonFile(At("folder.json"), AllKinds()));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "folder.json"));
}

// A JSON text is valid UTF-8 and names no lone surrogate, or it is no JSON text: every reader refuses it, and
// the reason says what is wrong and at which byte (counted from 1).
TEST(JsonFunctions, ATextOfInvalidUtf8OrALoneSurrogateIsRefusedWithWhereItIs) {
    using namespace std::string_literals;
    // The object's one text starts at byte 10; the reason names the metadata.
    const auto text = [](const std::string& inside) { return R"({"Text":")" + inside + R"("})"; };
    // Within a pair, the two escapes take 12 bytes, 10 to 21, so a lone surrogate after the pair
    // is at byte 22.
    const std::string notUtf8 = "a text holds bytes that are not UTF-8 at byte ";
    const std::string lone = "a text holds a lone surrogate at byte ";
    const struct {
        const char* what;
        std::string bytes;
        std::optional<std::string> reason; // nothing for a text that is read
    } cases[] = {
        {"an overlong slash", text("a\xC0\xAF"), notUtf8 + "11"},
        {"an overlong slash in three bytes", text("\xE0\x80\xAF"), notUtf8 + "10"},
        {"a high surrogate in UTF-8", text("\xED\xA0\x80"), notUtf8 + "10"},
        {"a low surrogate in UTF-8", text("\xED\xB0\x80"), notUtf8 + "10"},
        {"a code point past U+10FFFF", text("\xF4\x90\x80\x80"), notUtf8 + "10"},
        {"a byte that starts no UTF-8 character", text("\xF5\x80\x80\x80"), notUtf8 + "10"},
        {"a continuation byte alone", text("ab\x80"), notUtf8 + "12"},
        {"a sequence cut by the closing quote", text("\xE2\x82"), notUtf8 + "10"},
        {"a sequence cut by the text's end", "{\"Text\":\"\xE2\x82", notUtf8 + "10"},
        {"bytes that are not UTF-8 in a member name", "{\"T\xFF\":1}", notUtf8 + "4"},
        {"a lone low surrogate", text(R"(\uDC00)"), lone + "10"},
        {"a lone low surrogate in lower case", text(R"(ab\udfff)"), lone + "12"},
        {"a lone high surrogate", text(R"(\uD800)"), lone + "10"},
        {"a high surrogate before another character", text(R"(\uD800\u0041)"), lone + "10"},
        {"a low surrogate before a high one", text(R"(\uDC00\uD800)"), lone + "10"},
        {"a lone low surrogate before bytes that are not UTF-8", text(R"(\uDC00)" "\xC0\xAF"), lone + "10"},
        {"a lone low surrogate in a text cut short", R"({"Text":"\uDC00)", lone + "10"},
        {"a lone low surrogate after a pair", text(R"(\uD83D\uDE00\uDC00)"), lone + "22"},
        {"a lone low surrogate after an escaped backslash", text(R"(\\\uDC00)"), lone + "12"},
        {"a lone low surrogate in a member name", R"({"a":1,"\uDC01":1})", lone + "9"},
        {"a lone low surrogate after escapes of a backslash and a quote",
         R"({"Strings":["\\u","\"\uDC00"],"Text":"\uDC00"})", lone + "22"},
        {"a character in four bytes", text("\xF0\x9F\x98\x80"), std::nullopt},
        {"the same character as an escaped pair", text(R"(\uD83D\uDE00)"), std::nullopt},
        {"the last code point", text("\xF4\x8F\xBF\xBF"), std::nullopt},
        {"characters in two and three bytes", text("\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"), std::nullopt},
        {"escapes of characters", text(R"(\u00e9\u20AC\uFFFF\u0000\\uDC00)"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document document;
        const ParseOutcome outcome = detail::Parse(document, c.bytes.data(), c.bytes.size(), ElementCost<AllKinds>);
        // Malformed exactly when a reason is expected, and only a text that is read leaves an
        // object in the document.
        EXPECT_EQ(outcome, c.reason ? ParseOutcome::Malformed : ParseOutcome::Read);
        EXPECT_EQ(document.IsObject(), !c.reason);
        if (c.reason) {
            EXPECT_EQ(MalformedReason(c.bytes.data(), c.bytes.size(), 0, "the metadata"), c.reason);
        }
        // Every reader of models refuses it alike.
        EXPECT_EQ(Json(FromJsonString<AllKinds>(c.bytes)) == "{}", c.reason.has_value());
        // Wrapped in brackets, the same text gives one item or none, so array reading refuses it
        // just as object reading does.
        EXPECT_EQ(ParseArray<AllKinds>("[" + c.bytes + "]").GetSize(), c.reason ? 0u : 1u);
    }
}

// A text that is no JSON text is told with the reason the reader stops at and the byte where it does.
TEST(JsonFunctions, AMalformedTextIsToldWithItsTrueReason) {
    using namespace std::string_literals;
    // 20 bytes, so anything appended starts at byte 21. With " x" the reason points at byte 22,
    // the x, past the space.
    const std::string object = R"({"Int":1,"Text":"t"})"; // 20 bytes
    const struct {
        const char* what;
        std::string bytes;
        std::size_t skipped;
        std::optional<std::string> reason;
    } cases[] = {
        {"nothing", "", 0, std::nullopt},
        {"white space alone", " \r\n\t", 0, std::nullopt},
        {"a zero byte at its end", object + '\0', 0, "more text follows the metadata at byte 21"},
        {"text after the root value", object + " x", 0, "more text follows the metadata at byte 22"},
        {"a second root value", object + object, 0, "more text follows the metadata at byte 21"},
        {"a byte-order mark", "\xEF\xBB\xBF" + object, 0, "a byte-order mark at byte 1"},
        {"a second byte-order mark after one passed over", "\xEF\xBB\xBF" + object, 3,
         "a byte-order mark at byte 4"},
        {"UTF-16 with its byte-order mark", "\xFF\xFE{\0}\0"s, 0, "a UTF-16 byte-order mark at byte 1"},
        {"UTF-16 without one", "{\0\"\0I\0\"\0:\0\x31\0}\0"s, 0, "a member has no name at byte 2"},
        {"its last byte cut", object.substr(0, object.size() - 1), 0,
         "the text ends after byte 19, before the metadata do"},
        {"a number too large", R"({"Int":1e999999})", 0, "a number is too large at byte 8"},
        {"a number without digits after its point", R"({"Int":1.})", 0, "a number is malformed at byte 10"},
        {"a colon missing", R"({"Int" 1})", 0, "a colon is missing at byte 8"},
        {"an invalid escape", R"({"Text":"\x"})", 0, "a text holds an invalid escape at byte 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document document;
        EXPECT_EQ(detail::Parse(document, c.bytes.data(), c.bytes.size(), ElementCost<AllKinds>),
                  ParseOutcome::Malformed);
        // Empty and white-space-only texts are Malformed for detail::Parse, yet MalformedReason
        // gives no reason for them. Passing skipped as 3 with the same BOM bytes moves the
        // reported byte from 1 to 4.
        EXPECT_EQ(MalformedReason(c.bytes.data(), c.bytes.size(), c.skipped, "the metadata"), c.reason);
    }
}
