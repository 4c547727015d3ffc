/*
 * Maps the texture-validation and project-data payloads to JSON and back. Each FromJson and ToJson
 * pair names the same members in the same order, and ProjectData's Textures array carries its
 * TextureData items.
 */
#include "models/ServiceModels.hpp"

#include "json/ModelMapping.hpp"

using zorvane::json::ReadProperties;
using zorvane::json::WriteProperties;

namespace veltrano::models {

void UpdateResponseItem::FromJson(const JsonValue& object) { ReadProperties(object, Id, State, ValidUntil); }
void UpdateResponseItem::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, Id, State, ValidUntil);
}

void TextureData::FromJson(const JsonValue& object) { ReadProperties(object, TextureId, Area); }
void TextureData::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, TextureId, Area);
}

void ProjectData::FromJson(const JsonValue& object) {
    ReadProperties(object, ProjectName, FileName, Trigger, Address, TotalArea, TotalVolume, PluginVersion, Textures);
}
// Every member is listed, so with writeNulls set each key of the request appears, with null for
// the unset ones.
void ProjectData::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, ProjectName, FileName, Trigger, Address, TotalArea, TotalVolume,
                    PluginVersion, Textures);
}

void ProjectResponse::FromJson(const JsonValue& object) { ReadProperties(object, ProjectId); }
void ProjectResponse::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, ProjectId);
}

} // namespace veltrano::models
