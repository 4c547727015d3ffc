#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"
#include "json/ModelCost.hpp"
#include "json/Property.hpp"

#include <cstddef>

// The metadata of one texture, as the texture service delivers it in a package and as the add-on keeps it
// inside the library part it generates.
namespace veltrano::models {

// How large a metadata document may be, in a package and in the library part alike. A real one holds a few
// kilobytes; anything near this cap is built to exhaust memory when read into models.
inline constexpr UInt64 MaxMetadataBytes = UInt64{4} << 20; // 4 MiB

using zorvane::json::JsonAllocator;
using zorvane::json::JsonValue;

// The mortar joint of a texture.
class Joint final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<int> Id{"Id"};
    zorvane::json::Property<GS::UniString> Name{"Name"};
    zorvane::json::Property<double> BedSize{"BedSize"};
    zorvane::json::Property<double> PerpendSize{"PerpendSize"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// One file of a texture package. Type names its role ("albedo texture", "vector hatch single", ...).
class File final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::UniString> MimeType{"MimeType"};
    zorvane::json::Property<GS::UniString> Type{"Type"};
    zorvane::json::Property<GS::UniString> Filename{"Filename"};
    zorvane::json::Property<int> ResolutionX{"ResolutionX"};
    zorvane::json::Property<int> ResolutionY{"ResolutionY"};
    zorvane::json::Property<double> Width{"Width"};
    zorvane::json::Property<double> Height{"Height"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// One technical value of an article.
class TechnicalInfo final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::UniString> Id{"Id"};
    zorvane::json::Property<GS::UniString> Value{"Value"};
    zorvane::json::Property<GS::UniString> Label{"Label"};
    zorvane::json::Property<GS::UniString> Unit{"Unit"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// One brick or paver article of a texture's article mix.
class Article final : public zorvane::json::BaseObject {
public:
    using ArrayElements = zorvane::json::ElementModels<veltrano::models::TechnicalInfo>;

    zorvane::json::Property<int> CollectionId{"CollectionId"};
    zorvane::json::Property<GS::UniString> ArticleCode{"ArticleCode"};
    zorvane::json::Property<GS::UniString> ColorName{"ColorName"};
    zorvane::json::Property<GS::UniString> FormatName{"FormatName"};
    zorvane::json::Property<GS::UniString> ProductUrl{"ProductUrl"};
    zorvane::json::Property<GS::UniString> TechnicalDocUrl{"TechnicalDocUrl"};
    zorvane::json::Property<double> Quantity{"Quantity"};
    zorvane::json::ArrayProperty<veltrano::models::TechnicalInfo> TechnicalInfo{"TechnicalInfo"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The texture metadata document.
class MetaFile final : public zorvane::json::BaseObject {
public:
    using ArrayElements = zorvane::json::ElementModels<veltrano::models::File, veltrano::models::Article>;

    zorvane::json::Property<GS::Guid> TextureId{"TextureId"};
    zorvane::json::Property<GS::UniString> Url{"Url"};
    zorvane::json::DateTimeProperty TimeStampUtc{"TimeStampUtc"};
    zorvane::json::Property<int> Seed{"Seed"};
    zorvane::json::Property<bool> Tileable{"Tileable"};
    zorvane::json::Property<bool> Facade{"Facade"};
    zorvane::json::Property<bool> Paver{"Paver"};
    zorvane::json::Property<GS::UniString> ProductType{"ProductType"};
    zorvane::json::Property<GS::UniString> PatternType{"PatternType"};
    zorvane::json::Property<veltrano::models::Joint> Joint{"Joint"};
    zorvane::json::ArrayProperty<File> Files{"Files"};
    zorvane::json::ArrayProperty<Article> ArticleMix{"ArticleMix"};
    zorvane::json::Property<GS::UniString> MainColorHex{"MainColorHex"};
    // The service spells this key without the second "t".
    zorvane::json::Property<GS::UniString> TexureName{"TexureName"};
    zorvane::json::DateTimeProperty ValidUntil{"ValidUntil"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The metadata kept in a library part's section, from the section's bytes: the default model (nothing set)
// when there are more than MaxMetadataBytes of them, the text is no JSON text (see
// zorvane::json::MalformedReason) or no JSON object, or it is refused for what it would cost, each told in
// the debug output with its reason. The import never writes such a one.
MetaFile StoredMetaFile(const char* bytes, std::size_t length);

// One line of a vector hatch in the hatch file's terms. It never travels as JSON; the hatch reader sets it.
class Lineconfig final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<double> StartX{"StartX"};
    zorvane::json::Property<double> StartY{"StartY"};
    zorvane::json::Property<double> RepeatX{"RepeatX"};
    zorvane::json::Property<double> RepeatY{"RepeatY"};
    zorvane::json::Property<double> OffsetX{"OffsetX"};
    zorvane::json::Property<double> OffsetY{"OffsetY"};
    zorvane::json::Property<double> DashFactor{"DashFactor"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

} // namespace veltrano::models
