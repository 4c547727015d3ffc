#include "json/AllKindsModel.hpp"
#include "json/JsonFunctions.hpp"

#include "InputOutput/FileSystem.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testmodels::AllKinds;
using namespace zorvane::json;

namespace {
std::string Json(const AllKinds& model) { return ToJsonString(model, true).ToCStr(); }

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() /
                ("json-test-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    IO::Location At(const char* name) const { return IO::Location(root_ / name); }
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
    const char* texts[] = {"", "[]", "\"x\"", "5", R"({"Int":1} x)", R"({"Int":1)", "{\"Int\":1}{}", "\xEF\xBB\xBF{\"Int\":1}",
                           "\xFF\xFE"};
    for (const char* text : texts) {
        EXPECT_EQ(Json(FromJsonString<AllKinds>(text)), "{}") << text;
        EXPECT_EQ(Json(FromJson<AllKinds>(GS::UniString(text), GS::CC_UTF8)), "{}") << text;
    }
    EXPECT_EQ(Json(FromJson<AllKinds>(GS::UniString(" {\"Int\":1} \n"), GS::CC_JsonUTF8)), R"({"Int":1})");
}

TEST(JsonFunctions, DeepNestingIsParsedWithoutExhaustingTheStack) {
    const std::string deep(100000, '[');
    EXPECT_EQ(Json(FromJsonString<AllKinds>(deep.c_str())), "{}");
    EXPECT_EQ(ParseArray<AllKinds>(deep.c_str()).GetSize(), 0u);
    const std::string closed = std::string(50000, '[') + std::string(50000, ']');
    EXPECT_EQ(ParseArray<AllKinds>(closed.c_str()).GetSize(), 1u);
}

TEST(JsonFunctions, ParseArrayTakesEveryElement) {
    EXPECT_EQ(ParseArray<AllKinds>(R"({"Int":1})").GetSize(), 0u);
    EXPECT_EQ(ParseArray<AllKinds>("nonsense").GetSize(), 0u);
    const auto items = ParseArray<AllKinds>(R"([null,{"Int":2},7])");
    ASSERT_EQ(items.GetSize(), 3u);
    EXPECT_EQ(Json(items[0]), "{}");
    EXPECT_EQ(Json(items[1]), R"({"Int":2})");
    EXPECT_EQ(Json(items[2]), "{}");
}

TEST(JsonFunctions, ParseArrayStopsAtTheElementCap) {
    // Elements of 64 bytes and more, so that the text's element budget takes more than the cap.
    const std::string pad(TextBytesPerElement, 'p');
    std::string text = "[";
    for (USize i = 0; i < zorvane::json::MaxArrayElements + 2; ++i)
        text += (i == 0 ? "" : ",") + (R"({"Pad":")" + pad + R"(","Int":)") + std::to_string(i) + "}";
    text += "]";
    const auto items = ParseArray<AllKinds>(text.c_str());
    ASSERT_EQ(items.GetSize(), zorvane::json::MaxArrayElements);
    EXPECT_EQ(Json(items[0]), R"({"Int":0})");
    EXPECT_EQ(Json(items.GetLast()), R"({"Int":65535})");
}

namespace {
// n elements, comma-separated.
std::string Repeat(const std::string& element, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += (i == 0 ? "" : ",") + element;
    return text;
}
} // namespace

TEST(JsonFunctions, AllArraysOfATextShareOneElementBudget) {
    struct BudgetCase {
        const char* what;
        std::string text;
        USize objects;
        USize strings;
    };
    const std::size_t budget = MinDocumentElements;
    // A string member long enough to raise the budget of its text to 16,384 elements.
    const std::string mebibyte = R"("Pad":")" + std::string(1 << 20, 'p') + R"(",)";
    const BudgetCase cases[] = {
        {"two arrays within the budget",
         R"({"Objects":[)" + Repeat("{}", 1000) + R"(],"Strings":[)" + Repeat(R"("s")", 1000) + "]}", 1000,
         1000},
        {"the later array gets what the earlier left",
         R"({"Objects":[)" + Repeat("{}", 3000) + R"(],"Strings":[)" + Repeat(R"("s")", 3000) + "]}", 3000,
         static_cast<USize>(budget - 3000)},
        {"arrays nested in elements of an array nobody reads use it up",
         R"({"Other":[)" + Repeat("[" + Repeat("0", 1000) + "]", 4) + R"(],"Objects":[)" + Repeat("{}", 100) +
             R"(],"Strings":[)" + Repeat(R"("s")", 100) + "]}",
         static_cast<USize>(budget - 4 - 4000), 0},
        {"elements nested in the items count too",
         R"({"Objects":[)" + Repeat(R"({"Name":"a","Deep":[)" + Repeat("0", 99) + "]}", 40) +
             R"(],"Strings":[)" + Repeat(R"("s")", 1000) + "]}",
         40, static_cast<USize>(budget - 40 * 100)},
        {"a longer text has a larger budget",
         "{" + mebibyte + R"("Objects":[)" + Repeat("{}", 6000) + R"(],"Strings":[)" +
             Repeat(R"("s")", 12000) + "]}",
         6000, static_cast<USize>(DocumentElementBudget(mebibyte.size() + 6000 * 3 + 12000 * 4 + 25) - 6000)},
    };
    for (const auto& c : cases) {
        const auto model = FromJsonString<AllKinds>(c.text.c_str());
        EXPECT_EQ(model.objects.items.GetSize(), c.objects) << c.what;
        EXPECT_EQ(model.strings.items.GetSize(), c.strings) << c.what;
    }
}

TEST(JsonFunctions, ParseArrayStopsAtTheBudgetWithTheElementsBeforeIt) {
    std::string text = "[";
    for (std::size_t i = 0; i < MinDocumentElements + 10; ++i)
        text += (i == 0 ? "" : ",") + (R"({"Int":)" + std::to_string(i) + "}");
    text += "]";
    ASSERT_LT(DocumentElementBudget(text.size()), MinDocumentElements + 10);
    const auto items = ParseArray<AllKinds>(text.c_str());
    ASSERT_EQ(items.GetSize(), MinDocumentElements);
    EXPECT_EQ(Json(items.GetLast()), R"({"Int":)" + std::to_string(MinDocumentElements - 1) + "}");
}

TEST(JsonFunctions, ContainersNestedDeeperThanTheCapAreReadAsNull) {
    for (const std::size_t depth :
         {MaxNestingDepth - 1, MaxNestingDepth, MaxNestingDepth + 1, MaxNestingDepth + 50}) {
        const std::string text = std::string(depth, '[') + "[7]" + std::string(depth, ']');
        rapidjson::Document document;
        detail::Parse(document, text.c_str());
        const rapidjson::Value* value = &document;
        std::size_t containers = 0;
        while (value->IsArray()) {
            ++containers;
            ASSERT_EQ(value->Size(), 1u) << depth;
            value = &(*value)[0];
        }
        if (depth + 1 <= MaxNestingDepth) {
            EXPECT_EQ(containers, depth + 1);
            EXPECT_TRUE(value->IsInt()) << depth;
        } else {
            EXPECT_EQ(containers, MaxNestingDepth);
            EXPECT_TRUE(value->IsNull()) << depth;
        }
    }
    // Objects as well; what stands beside the dropped one is kept.
    std::string text;
    for (std::size_t i = 0; i < MaxNestingDepth; ++i)
        text += R"({"Nested":)";
    text += R"({"Name":"deep"},"Int":3)";
    for (std::size_t i = 0; i < MaxNestingDepth; ++i)
        text += "}";
    rapidjson::Document document;
    detail::Parse(document, text.c_str());
    const rapidjson::Value* value = &document;
    for (std::size_t i = 1; i < MaxNestingDepth; ++i)
        value = &(*value)["Nested"];
    EXPECT_TRUE((*value)["Nested"].IsNull());
    EXPECT_EQ((*value)["Int"].GetInt(), 3);
}

namespace {
// A model that counts how often it is copied.
struct CountedCopies final : BaseObject {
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
    CountedCopies::copies = 0;
    EXPECT_EQ(ToJsonString(model, true).ToCStr(), R"({"Int":5})");
    EXPECT_EQ(ToJsonBytes(model, false), R"({"Int":5})");
    EXPECT_EQ(CountedCopies::copies, 0);
}

TEST(JsonFunctions, GuidArrayText) {
    EXPECT_EQ(ToJsonString(GS::Array<API_Guid>()).ToCStr(), "[]");
    const GS::Guid guid("{0123ABCD-0000-4000-8000-00000000000F}");
    EXPECT_EQ(ToJsonString(GS::Array<API_Guid>{GSGuid2APIGuid(guid), GSGuid2APIGuid(guid)}).ToCStr(),
              R"(["0123ABCD-0000-4000-8000-00000000000F","0123ABCD-0000-4000-8000-00000000000F"])");
}

TEST_F(TempFolder, FileRoundTripWritesOneCompactLine) {
    AllKinds model;
    model.text.Set(GS::UniString("quote \" backslash \\ Belgi\xC3\xAB \xE2\x82\xAC"));
    model.intValue.Set(-3);
    model.strings.Set({"x", "y"});
    ASSERT_TRUE(WriteJsonFile(At("model.json"), model));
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

TEST_F(TempFolder, WritingOverAFolderFails) {
    std::filesystem::create_directory(root_ / "folder.json");
    EXPECT_FALSE(WriteJsonFile(At("folder.json"), AllKinds()));
    EXPECT_TRUE(std::filesystem::is_directory(root_ / "folder.json"));
}
