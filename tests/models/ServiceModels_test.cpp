/*
 * Checks the service models through the JSON text ToJsonString writes. ProjectData is written with
 * nulls for what is unset, UpdateResponseItem is read from an array by ParseArray, and
 * ProjectResponse is read by FromJsonString. Each expectation therefore shows both which keys were
 * read and how GUIDs and doubles come out.
 */
#include "models/ServiceModels.hpp"

#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

using namespace veltrano::models;
using zorvane::json::FromJsonString;
using zorvane::json::ParseArray;
using zorvane::json::ToJsonString;

namespace {
// Here skipUnset has no default, so each call states whether unset members are written as null or
// left out.
template <typename T>
std::string Json(const T& model, bool skipUnset) {
    return ToJsonString(model, skipUnset).ToCStr(GS::CC_UTF8);
}

// A null id leaves TextureId unset and an empty area leaves Area unset, so one helper builds
// entries with either member missing.
TextureData Texture(const char* id, std::optional<double> area) {
    TextureData texture;
    if (id != nullptr)
        texture.TextureId.value = GS::Guid(id);
    if (area)
        texture.Area.Set(*area);
    return texture;
}
} // namespace

TEST(ProjectData, WritesEveryKeyWithNullsForWhatIsUnset) {
    ProjectData full;
    full.ProjectName.Set("Woning Peeters");
    full.FileName.Set("Untitled");
    full.Trigger.Set("OnSave");
    full.Address.Set("Kerkstraat 1|2000|Antwerpen");
    full.TotalArea.Set(120.0);
    full.TotalVolume.Set(345.5);
    full.PluginVersion.Set("A28.win.v2.2.2");
    // Doubles keep a fractional part (120 comes out as 120.0), and Textures, never set, is written
    // as an empty array instead of null.
    EXPECT_EQ(Json(full, false), R"({"ProjectName":"Woning Peeters","FileName":"Untitled","Trigger":"OnSave",)"
                                 R"("Address":"Kerkstraat 1|2000|Antwerpen","TotalArea":120.0,"TotalVolume":345.5,)"
                                 R"("PluginVersion":"A28.win.v2.2.2","Textures":[]})");

    // A copy with two members reset and three textures: one with both members set, one without an
    // id and one without an area.
    ProjectData partial = full;
    partial.Address.value.reset();
    partial.TotalVolume.value.reset();
    partial.Textures.Set({Texture("6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab", 12.25), Texture(nullptr, 3.0),
                          Texture("00000000-0000-0000-0000-000000000001", std::nullopt)});
    // GUIDs are written in upper case whatever case they were given in, and an unset member inside
    // a texture is written as null too.
    EXPECT_EQ(Json(partial, false),
              R"({"ProjectName":"Woning Peeters","FileName":"Untitled","Trigger":"OnSave","Address":null,)"
              R"("TotalArea":120.0,"TotalVolume":null,"PluginVersion":"A28.win.v2.2.2","Textures":[)"
              R"({"TextureId":"6F1C2D3E-4B5A-4C6D-8E7F-0123456789AB","Area":12.25},{"TextureId":null,"Area":3.0},)"
              R"({"TextureId":"00000000-0000-0000-0000-000000000001","Area":null}]})");

    EXPECT_EQ(Json(ProjectData(), false),
              R"({"ProjectName":null,"FileName":null,"Trigger":null,"Address":null,"TotalArea":null,)"
              R"("TotalVolume":null,"PluginVersion":null,"Textures":[]})");
}

// Four entries are read: exact keys, the same keys in lower case, a null, and nulls with a
// shortened date. The null still counts as an entry, which gives a size of 4.
TEST(UpdateResponseItem, ReadsTheValidationAnswer) {
    const auto items = ParseArray<UpdateResponseItem>(
        R"([{"Id":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab","State":"Valid","ValidUntil":"2027-03-01T00:00:00Z"},)"
        R"( {"id":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab","state":"Removed","validuntil":"2027-03-01T00:00:00Z"},)"
        R"( null,)"
        R"( {"Id":null,"State":null,"ValidUntil":"2027-03"}])");
    ASSERT_EQ(items.GetSize(), 4u);
    EXPECT_EQ(Json(items[0], true),
              R"({"Id":"6F1C2D3E-4B5A-4C6D-8E7F-0123456789AB","State":"Valid","ValidUntil":"2027-03-01T00:00:00Z"})");
    // The GUID and date-time keys must be spelled exactly; the state is found in any case, and its value is
    // kept letter for letter.
    EXPECT_EQ(Json(items[1], true), R"({"State":"Removed"})");
    // A null entry reads as an item with nothing set.
    EXPECT_EQ(Json(items[2], true), "{}");
    // The null GUID and state leave both unset, and "2027-03" is not taken as a date-time.
    EXPECT_EQ(Json(items[3], true), "{}");

    // A document that is an object rather than an array gives no items, as do an empty array and
    // empty text.
    EXPECT_EQ(ParseArray<UpdateResponseItem>(R"({"Id":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab"})").GetSize(), 0u);
    EXPECT_EQ(ParseArray<UpdateResponseItem>("[]").GetSize(), 0u);
    EXPECT_EQ(ParseArray<UpdateResponseItem>("").GetSize(), 0u);
}

// Only "ProjectId", spelled exactly and holding a GUID string, fills the member. Other keys such
// as "Other" are ignored. Other letter case, null, a number or a top-level array give an empty
// response.
TEST(ProjectResponse, ReadsTheProjectIdOnlyUnderItsExactKey) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {R"({"ProjectId":"0a1b2c3d-0000-4000-8000-00000000abcd","Other":1})",
         R"({"ProjectId":"0A1B2C3D-0000-4000-8000-00000000ABCD"})"},
        {R"({"projectId":"0a1b2c3d-0000-4000-8000-00000000abcd"})", "{}"},
        {R"({"ProjectId":null})", "{}"},
        {R"({"ProjectId":42})", "{}"},
        {R"([{"ProjectId":"0a1b2c3d-0000-4000-8000-00000000abcd"}])", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(FromJsonString<ProjectResponse>(c.input), true), c.output) << c.input;
}
