#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

// The small JSON needs of the DevTools client: messages parsed, members looked up, values written back.
namespace hostsim::devtools {

inline rapidjson::Document Parse(const std::string& json) {
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    return document;
}

// The member's value, or null when the value is no object or has no such member.
inline const rapidjson::Value* Find(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject() || !object.HasMember(name))
        return nullptr;
    return &object[name];
}

// The member's text; empty when it is missing or no string.
inline std::string StringMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = Find(object, name);
    return value != nullptr && value->IsString() ? std::string(value->GetString(), value->GetStringLength())
                                                 : std::string();
}

inline std::string Write(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The text as a JSON string, quotes included.
inline std::string Quoted(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace hostsim::devtools
