// Feeds any bytes to the JSON readers: a model with every property kind, an array of them, and the texture
// metadata. Whatever was read must write out as valid JSON that reads back to a model with the same members.
// (Numbers are only compared by presence: the default number reading may settle a long number on a
// neighbouring double.)
#include "json/AllKindsModel.hpp"
#include "json/JsonFunctions.hpp"
#include "models/MetaFile.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
std::vector<std::string> MemberNames(const std::string& json) {
    rapidjson::Document document;
    if (document.Parse(json.c_str()).HasParseError() || !document.IsObject())
        std::abort();
    std::vector<std::string> names;
    const rapidjson::Document& parsed = document;
    for (auto member = parsed.MemberBegin(); member != parsed.MemberEnd(); ++member)
        names.emplace_back(member->name.GetString(), member->name.GetStringLength());
    return names;
}

template <typename T>
void CheckStable(const T& model) {
    const std::string once = zorvane::json::ToJsonString(model, true).ToCStr();
    const std::string twice =
        zorvane::json::ToJsonString(zorvane::json::FromJsonString<T>(once), true).ToCStr();
    if (MemberNames(once) != MemberNames(twice))
        std::abort();
    MemberNames(zorvane::json::ToJsonString(model, false).ToCStr());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckStable(zorvane::json::FromJsonString<testmodels::AllKinds>(bytes));
    CheckStable(zorvane::json::FromJsonString<veltrano::models::MetaFile>(bytes));
    for (const auto& item : zorvane::json::ParseArray<testmodels::AllKinds>(bytes))
        CheckStable(item);
    zorvane::json::FromJson<testmodels::AllKinds>(GS::UniString(bytes), GS::CC_JsonUTF8);
    return 0;
}
