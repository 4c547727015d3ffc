#include "models/MetaFile.hpp"

#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

using veltrano::models::MetaFile;
using zorvane::json::FromJsonString;
using zorvane::json::ToJsonString;

namespace {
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

TEST(MetaFile, NullsOverAReadDocument) {
    MetaFile model = FromJsonString<MetaFile>(R"({"PatternType":"Wild","Seed":5})");
    rapidjson::Document overlay;
    overlay.Parse(R"({"PatternType":null,"Seed":null})");
    model.FromJson(overlay);
    EXPECT_EQ(Json(model), R"({"Seed":5})");
}

// A part's stored metadata is read to its whole length: a zero byte or other text after it makes the
// section unreadable, as one that does not parse, instead of ending it in silence.
TEST(StoredMetaFile, IsReadToItsWholeLength) {
    const std::string stored = R"({"TextureId":"11111111-1111-1111-1111-111111111111"})";
    const struct {
        const char* what;
        std::string bytes;
        bool read;
    } cases[] = {
        {"the metadata alone", stored, true},
        {"white space after it", stored + " \n", true},
        {"a zero byte and a second text after it",
         stored + '\0' + R"({"TextureId":"22222222-2222-2222-2222-222222222222"})", false},
        {"a zero byte after it", stored + '\0', false},
        {"text after it", stored + " x", false},
    };
    for (const auto& c : cases) {
        const MetaFile meta = veltrano::models::StoredMetaFile(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(meta.TextureId.value.has_value(), c.read) << c.what;
    }
}
