/*
 * Tests how MetaFile reads and writes JSON, and how StoredMetaFile reads a metadata section from
 * raw bytes. FullDocument sets every key, out of order and in other letter case where the key
 * allows it; writes always follow the table order. The stored-section test captures debug output
 * through GS::SetDebugOutput and checks both whether TextureId was read and the exact message for
 * a section that was not.
 */
#include "models/MetaFile.hpp"

#include "json/JsonFunctions.hpp"

#include "GSRoot/DebugPrint.hpp"

#include <gtest/gtest.h>

using veltrano::models::MetaFile;
using zorvane::json::FromJsonString;
using zorvane::json::ToJsonString;

namespace {
// Writes the model with unset members skipped.
std::string Json(const MetaFile& model) { return ToJsonString(model, true).ToCStr(); }

// Every key set, the members deliberately out of table order and in other letter case where allowed.
const char* FullDocument = R"({
  "validUntil": "ignored: wrong case for a date-time",
  "ValidUntil": "2027-01-31T00:00:00Z",
  "texurename": "Rustic red",
  "maincolorhex": "A0522D",
  "ArticleMix": [
    {"collectionid": 3, "ArticleCode": "A1", "ColorName": "Rood", "FormatName": "WF", "ProductUrl": "p",
     "TechnicalDocUrl": "t", "Quantity": 0.6,
     "TechnicalInfo": [{"Id": "KODE13", "Value": "1,5", "Label": "Dikte", "Unit": "mm"}]},
    {"ColorName": "Zwart", "TechnicalInfo": []}
  ],
  "Files": [{"MimeType": "image/jpeg", "Type": "albedo texture", "Filename": "a.jpg", "ResolutionX": 1024,
             "ResolutionY": 512, "Width": 2.15, "Height": 1}],
  "joint": {"Id": 2, "Name": "Zand", "BedSize": 0.012, "PerpendSize": 0.01},
  "PatternType": "Wild",
  "ProductType": "Gevelsteen",
  "paver": false, "facade": true, "tileable": true,
  "Seed": 4294967297,
  "TimeStampUtc": "2024-05-06T07:08:09.500Z",
  "url": "https://x.example/t",
  "TextureId": "6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab",
  "Unknown": {"x": 1}
})";
} // namespace

// Lower-case texurename, maincolorhex and collectionid are read, but validUntil is not. Seed
// 4294967297 wraps to 1, the fraction of TimeStampUtc is dropped and Height 1 is written as 1.0.
// Unknown is ignored, and the second article's empty TechnicalInfo is left out.
TEST(MetaFile, WritesEveryKeyInTableOrder) {
    EXPECT_EQ(Json(FromJsonString<MetaFile>(FullDocument)),
              R"({"TextureId":"6F1C2D3E-4B5A-4C6D-8E7F-0123456789AB","Url":"https://x.example/t",)"
              R"("TimeStampUtc":"2024-05-06T07:08:09Z","Seed":1,"Tileable":true,"Facade":true,"Paver":false,)"
              R"("ProductType":"Gevelsteen","PatternType":"Wild",)"
              R"("Joint":{"Id":2,"Name":"Zand","BedSize":0.012,"PerpendSize":0.01},)"
              R"("Files":[{"MimeType":"image/jpeg","Type":"albedo texture","Filename":"a.jpg","ResolutionX":1024,)"
              R"("ResolutionY":512,"Width":2.15,"Height":1.0}],)"
              R"("ArticleMix":[{"CollectionId":3,"ArticleCode":"A1","ColorName":"Rood","FormatName":"WF",)"
              R"("ProductUrl":"p","TechnicalDocUrl":"t","Quantity":0.6,)"
              R"("TechnicalInfo":[{"Id":"KODE13","Value":"1,5","Label":"Dikte","Unit":"mm"}]},{"ColorName":"Zwart"}],)"
              R"("MainColorHex":"A0522D","TexureName":"Rustic red","ValidUntil":"2027-01-31T00:00:00Z"})");
}

// Lower-case textureid and files are not read, and the spelling TextureName is not the model's
// TexureName. Seed 2147483648 wraps to the lowest 32-bit value, the output order is fixed, and a
// document whose root is an array reads nothing.
TEST(MetaFile, ExactKeysAndSpellings) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {R"({"TextureId":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab"})", R"({"TextureId":"6F1C2D3E-4B5A-4C6D-8E7F-0123456789AB"})"},
        {R"({"textureid":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab","files":[{"Type":"x"}]})", "{}"},
        {R"({"TextureName":"n"})", "{}"},
        {R"({"Seed":2147483648})", R"({"Seed":-2147483648})"},
        {R"({"ProductType":"p","Seed":3})", R"({"Seed":3,"ProductType":"p"})"},
        {R"([{"TextureId":"6f1c2d3e-4b5a-4c6d-8e7f-0123456789ab"}])", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Json(FromJsonString<MetaFile>(c.input)), c.output) << c.input;
}

// A null text clears PatternType, while a null Seed keeps the 5 read before.
TEST(MetaFile, NullsOverAReadDocument) {
    MetaFile model = FromJsonString<MetaFile>(R"({"PatternType":"Wild","Seed":5})");
    rapidjson::Document overlay;
    overlay.Parse(R"({"PatternType":null,"Seed":null})");
    model.FromJson(overlay);
    EXPECT_EQ(Json(model), R"({"Seed":5})");
}

// A part's stored metadata is read to its whole length: a zero byte or other text after it makes the
// section unreadable, as one that does not parse, instead of ending it in silence. A section that is not
// read is told in the debug output with its reason.
TEST(StoredMetaFile, IsReadToItsWholeLengthOrToldWithTheReason) {
    using namespace std::string_literals;
    const std::string stored = R"({"TextureId":"11111111-1111-1111-1111-111111111111"})"; // 52 bytes
    const std::string notRead = "A library part's texture metadata is not read: ";
    const struct {
        const char* what;
        std::string bytes;
        std::string told; // the debug output; empty for a section that is read
    } cases[] = {
        {"the metadata alone", stored, ""},
        {"white space after it", stored + " \n", ""},
        {"a zero byte and a second text after it",
         stored + '\0' + R"({"TextureId":"22222222-2222-2222-2222-222222222222"})",
         notRead + "it is not a JSON text: more text follows the metadata at byte 53\n"},
        {"a zero byte after it", stored + '\0',
         notRead + "it is not a JSON text: more text follows the metadata at byte 53\n"},
        {"text after it", stored + " x", notRead + "it is not a JSON text: more text follows the metadata at byte 54\n"},
        {"cut short", stored.substr(0, 30), notRead + "it is not a JSON text: the text ends after byte 30, before the metadata do\n"},
        {"overlong bytes in a text", R"({"PatternType":"a)" "\xC0\xAF" R"(","TextureId":"11111111-1111-1111-1111-111111111111"})",
         notRead + "it is not a JSON text: a text holds bytes that are not UTF-8 at byte 18\n"},
        {"a lone low surrogate", R"({"PatternType":"\uDC00","TextureId":"11111111-1111-1111-1111-111111111111"})",
         notRead + "it is not a JSON text: a text holds a lone surrogate at byte 17\n"},
        {"empty", "", notRead + "it holds no JSON text\n"},
        {"no object", "[" + stored + "]", notRead + "it holds no JSON object\n"},
    };
    // Collects every debug text so each case can compare the whole output.
    std::string debug;
    GS::SetDebugOutput([&debug](const std::string& text) { debug += text; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        debug.clear();
        // Passes the size as well as the pointer, so the zero bytes inside a case are part of the
        // section.
        const MetaFile meta = veltrano::models::StoredMetaFile(c.bytes.data(), c.bytes.size());
        // TextureId is read exactly when no message is expected.
        EXPECT_EQ(meta.TextureId.value.has_value(), c.told.empty());
        EXPECT_EQ(debug, c.told);
    }
    // Hands back an empty output function so later tests no longer write into debug.
    GS::SetDebugOutput({});
}
