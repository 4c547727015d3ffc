#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"
#include "json/ModelCost.hpp"
#include "json/Property.hpp"

// The payloads exchanged with the maker's texture-validation and project-data services.
namespace veltrano::models {

using zorvane::json::JsonAllocator;
using zorvane::json::JsonValue;

// One item of the texture-validation answer: which texture, the service's verdict ("Valid", "Removed",
// "ToUpdate", ...) and, for a valid texture, its new validity date.
class UpdateResponseItem final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::Guid> Id{"Id"};
    zorvane::json::Property<GS::UniString> State{"State"};
    zorvane::json::DateTimeProperty ValidUntil{"ValidUntil"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The wall area that one texture covers in the project.
class TextureData final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::Guid> TextureId{"TextureId"};
    zorvane::json::Property<double> Area{"Area"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The project-data request. It is the one document written with every key present (unset values as null),
// because the service expects the full shape.
class ProjectData final : public zorvane::json::BaseObject {
public:
    using ArrayElements = zorvane::json::ElementModels<TextureData>;

    zorvane::json::Property<GS::UniString> ProjectName{"ProjectName"};
    zorvane::json::Property<GS::UniString> FileName{"FileName"};
    zorvane::json::Property<GS::UniString> Trigger{"Trigger"};
    zorvane::json::Property<GS::UniString> Address{"Address"};
    zorvane::json::Property<double> TotalArea{"TotalArea"};
    zorvane::json::Property<double> TotalVolume{"TotalVolume"};
    zorvane::json::Property<GS::UniString> PluginVersion{"PluginVersion"};
    zorvane::json::ArrayProperty<TextureData> Textures{"Textures"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The project-data answer: the identity the service gives the project.
class ProjectResponse final : public zorvane::json::BaseObject {
public:
    zorvane::json::Property<GS::Guid> ProjectId{"ProjectId"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

} // namespace veltrano::models
