#include "json/JsonMembers.hpp"

#include "GSRoot/Exceptions.hpp"

namespace zorvane::json::members {

namespace {
GS::UniString MemberName(const JsonValue& name) {
    return GS::UniString(name.GetString(), name.GetStringLength(), GS::CC_System);
}
} // namespace

const JsonValue* FindIgnoringCase(const JsonValue& object, const GS::UniString& key) {
    if (!object.IsObject())
        return nullptr;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        if (MemberName(member->name).IsEqual(key, GS::CaseInsensitive))
            return &member->value;
    }
    return nullptr;
}

const JsonValue* FindExact(const JsonValue& object, const GS::UniString& key) {
    if (!object.IsObject())
        return nullptr;
    const std::string bytes = key.ToCStr(GS::CC_UTF8);
    const JsonValue name(rapidjson::StringRef(bytes.data(), bytes.size()));
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

void ForEachIgnoringCase(const JsonValue& object, const GS::UniString& key,
                         const std::function<void(const JsonValue&)>& visit) {
    if (!object.IsObject())
        return;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        if (MemberName(member->name).IsEqual(key, GS::CaseInsensitive))
            visit(member->value);
    }
}

GS::UniString StringText(const JsonValue& value, GS::CharCode code) {
    return GS::UniString(value.GetString(), value.GetStringLength(), code);
}

JsonValue MakeString(const GS::UniString& text, GS::CharCode code, JsonAllocator& allocator) {
    const std::string bytes = text.ToCStr(code);
    return JsonValue(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()), allocator);
}

void AddMember(JsonValue& object, const GS::UniString& key, JsonValue&& value, JsonAllocator& allocator) {
    JsonValue name = MakeString(key, GS::CC_UTF8, allocator);
    object.AddMember(name, value, allocator);
}

std::optional<GSTime> ParseDateTime(const JsonValue& value) {
    if (!value.IsString())
        return std::nullopt;
    try {
        const GS::UniString text = StringText(value, GS::CC_System);
        const USize length = text.GetLength();
        if (length < 19)
            return std::nullopt;

        auto field = [&text](USize from, USize count, UInt16& result) {
            const std::string bytes = text.GetSubstring(from, count).ToCStr(GS::CC_UTF8);
            UInt64 number = 0;
            if (GS::strtovalue(bytes.c_str(), &number, 0, 0) != NoError)
                return false;
            result = static_cast<UInt16>(number & 0xFFFF);
            return true;
        };

        GSTimeRecord record{};
        if (!field(0, 4, record.year) || !field(5, 2, record.month) || !field(8, 2, record.day) ||
            !field(11, 2, record.hour) || !field(14, 2, record.minute) || !field(17, 2, record.second))
            return std::nullopt;
        // Milliseconds stand between position 20 and the last character, which is skipped unseen.
        if (length > 20 && !field(20, length - 21, record.millisecond))
            return std::nullopt;

        GSTime time = 0;
        if (TIGetGSTime(&record, &time, 0) != NoError)
            return std::nullopt;
        return time;
    } catch (const GS::GeneralException&) {
        return std::nullopt;
    }
}

GS::UniString FormatDateTime(GSTime time) { return TIGetISO8601TimeString(time, false) + GS::UniString("Z"); }

} // namespace zorvane::json::members
