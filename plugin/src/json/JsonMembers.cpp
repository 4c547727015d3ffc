/*
 * Finds object members by key and converts JSON strings to and from texts and times for the
 * property readers and writers. Lookups scan an object's members in document order, comparing
 * names through NameEqualsIgnoringCase or, for FindExact, by exact bytes through rapidjson's own
 * search. Strings are taken by their stored length, so zero bytes inside them are kept. Every
 * built name or string is copied into the caller's allocator.
 */
#include "json/JsonMembers.hpp"

#include "GSRoot/Exceptions.hpp"

#include <algorithm>
#include <string_view>

namespace zorvane::json::members {

namespace {

// An empty key counts as ASCII and takes the byte-wise path.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Whether a member's name, read as text, equals the key ignoring case. Case folding never turns a
// character beyond ASCII into an ASCII one, so an ASCII key (every model's) is compared byte by byte
// without making a text of each name.
bool NameEqualsIgnoringCase(const JsonValue& name, std::string_view key) {
    const std::string_view bytes(name.GetString(), name.GetStringLength());
    // AsciiLower leaves name bytes of 0x80 or more unchanged, so they never equal a key byte; a
    // name with any such byte fails here, and a length difference fails before any byte is
    // compared.
    if (IsAscii(key)) {
        return bytes.size() == key.size() &&
               std::equal(bytes.begin(), bytes.end(), key.begin(),
                          [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
    }
    // Only a key with bytes past ASCII gets here: the name's bytes are read in the system code,
    // the key's as UTF-8, and the two texts are compared ignoring case.
    return GS::UniString(bytes.data(), bytes.size(), GS::CC_System)
        .IsEqual(GS::UniString(key.data(), key.size(), GS::CC_UTF8), GS::CaseInsensitive);
}

} // namespace

const JsonValue* FindIgnoringCase(const JsonValue& object, const char* key) {
    if (!object.IsObject())
        return nullptr;
    // With duplicate names, the first matching member in document order wins.
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        if (NameEqualsIgnoringCase(member->name, key))
            return &member->value;
    }
    return nullptr;
}

const JsonValue* FindExact(const JsonValue& object, const char* key) {
    if (!object.IsObject())
        return nullptr;
    // StringRef points at the key without copying it; FindMember then compares bytes, case
    // included.
    const JsonValue name(rapidjson::StringRef(key));
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

void ForEachIgnoringCase(const JsonValue& object, const char* key,
                         const std::function<void(const JsonValue&)>& visit) {
    if (!object.IsObject())
        return;
    for (auto member = object.MemberBegin(); member != object.MemberEnd(); ++member) {
        // Unlike FindIgnoringCase, this does not stop at the first match: every duplicate,
        // whatever its case, reaches visit.
        if (NameEqualsIgnoringCase(member->name, key))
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

void AddMember(JsonValue& object, const char* key, JsonValue&& value, JsonAllocator& allocator) {
    // The name is copied into the allocator; rapidjson's AddMember takes over the value's contents
    // and leaves the caller's value null.
    JsonValue name(key, allocator);
    object.AddMember(name, value, allocator);
}

std::optional<GSTime> ParseDateTime(const JsonValue& value) {
    if (!value.IsString())
        return std::nullopt;
    // A GS::GeneralException thrown by the text conversions is caught below and gives no time.
    try {
        const GS::UniString text = StringText(value, GS::CC_System);
        const USize length = text.GetLength();
        // Nineteen characters cover the date and the time up to the seconds.
        if (length < 19)
            return std::nullopt;

        auto field = [&text](USize from, USize count, UInt16& result) {
            const std::string bytes = text.GetSubstring(from, count).ToCStr(GS::CC_UTF8);
            UInt64 number = 0;
            if (GS::strtovalue(bytes.c_str(), &number, 0, 0) != NoError)
                return false;
            // Only the low 16 bits are kept: 65536 becomes 0.
            result = static_cast<UInt16>(number & 0xFFFF);
            return true;
        };

        GSTimeRecord record{};
        // The separator characters between the fields are never checked. With 24 characters, the
        // milliseconds are read from position 20 for 3 characters (24 − 21); with exactly 20, they
        // are not read.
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
