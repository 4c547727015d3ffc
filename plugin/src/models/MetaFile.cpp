/*
 * Maps the texture metadata models to JSON and back, and turns a stored metadata section into a
 * MetaFile. Each model's FromJson and ToJson list the same members in the same order, so a model
 * written and read again keeps its set members. StoredMetaFile checks the byte count against
 * MaxMetadataBytes, then parses within a cost budget for MetaFile, and fills the model only from a
 * parsed JSON object. Every rejection leaves the default model and writes one debug line naming
 * the reason.
 */
#include "models/MetaFile.hpp"

#include "json/JsonFunctions.hpp"
#include "json/ModelMapping.hpp"

#include "GSRoot/DebugPrint.hpp"

#include <optional>
#include <string>

using zorvane::json::ReadProperties;
using zorvane::json::WriteProperties;

namespace veltrano::models {

void Joint::FromJson(const JsonValue& object) { ReadProperties(object, Id, Name, BedSize, PerpendSize); }
void Joint::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, Id, Name, BedSize, PerpendSize);
}

void File::FromJson(const JsonValue& object) {
    ReadProperties(object, MimeType, Type, Filename, ResolutionX, ResolutionY, Width, Height);
}
void File::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, MimeType, Type, Filename, ResolutionX, ResolutionY, Width, Height);
}

void TechnicalInfo::FromJson(const JsonValue& object) { ReadProperties(object, Id, Value, Label, Unit); }
void TechnicalInfo::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, Id, Value, Label, Unit);
}

void Article::FromJson(const JsonValue& object) {
    ReadProperties(object, CollectionId, ArticleCode, ColorName, FormatName, ProductUrl, TechnicalDocUrl, Quantity,
                   TechnicalInfo);
}
void Article::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, CollectionId, ArticleCode, ColorName, FormatName, ProductUrl,
                    TechnicalDocUrl, Quantity, TechnicalInfo);
}

void MetaFile::FromJson(const JsonValue& object) {
    ReadProperties(object, TextureId, Url, TimeStampUtc, Seed, Tileable, Facade, Paver, ProductType, PatternType, Joint,
                   Files, ArticleMix, MainColorHex, TexureName, ValidUntil);
}
void MetaFile::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, TextureId, Url, TimeStampUtc, Seed, Tileable, Facade, Paver,
                    ProductType, PatternType, Joint, Files, ArticleMix, MainColorHex, TexureName, ValidUntil);
}

void Lineconfig::FromJson(const JsonValue& object) {
    ReadProperties(object, StartX, StartY, RepeatX, RepeatY, OffsetX, OffsetY, DashFactor);
}
void Lineconfig::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, StartX, StartY, RepeatX, RepeatY, OffsetX, OffsetY, DashFactor);
}

MetaFile StoredMetaFile(const char* bytes, std::size_t length) {
    MetaFile meta;
    // A null pointer yields the default model without any debug output, unlike the other
    // rejections.
    if (bytes == nullptr)
        return meta;
    // The cap is checked before parsing, so an oversized section never reaches the parser. A
    // length of exactly MaxMetadataBytes still passes.
    if (length > MaxMetadataBytes) {
        DBPrintf("A library part's texture metadata is not read: it holds %zu bytes, more than metadata may\n",
                 length);
        return meta;
    }
    rapidjson::Document document;
    // ElementCost<MetaFile> is the parse's budget. A document refused for what it would cost ends
    // with an outcome other than Read or Malformed and is reported in the branch below.
    const zorvane::json::ParseOutcome outcome =
        zorvane::json::detail::Parse(document, bytes, length, zorvane::json::ElementCost<MetaFile>);
    if (outcome == zorvane::json::ParseOutcome::Malformed) {
        // The reason is optional. When MalformedReason finds none, the bytes are reported as
        // holding no JSON text at all.
        const std::optional<std::string> reason =
            zorvane::json::MalformedReason(bytes, length, 0, "the metadata");
        if (reason)
            DBPrintf("A library part's texture metadata is not read: it is not a JSON text: %s\n", reason->c_str());
        else
            DBPrintf("A library part's texture metadata is not read: it holds no JSON text\n");
    } else if (outcome != zorvane::json::ParseOutcome::Read) {
        DBPrintf("A library part's texture metadata is not read: %s\n", zorvane::json::ParseOutcomeText(outcome));
    } else if (!document.IsObject()) {
        DBPrintf("A library part's texture metadata is not read: it holds no JSON object\n");
    } else {
        meta.FromJson(document);
    }
    return meta;
}

} // namespace veltrano::models
