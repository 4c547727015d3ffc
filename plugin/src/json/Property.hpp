#pragma once

#include "json/JsonMembers.hpp"

#include "GSRoot/Guid.hpp"
#include "GSRoot/Time.hpp"
#include "GSRoot/UniString.hpp"

#include <cmath>
#include <optional>
#include <type_traits>

namespace zorvane::json {

// The property kinds. Several kinds hold the same C++ type (an integer, a 32-bit integer and a date-time are
// all 32-bit integers), so the kind is a second template argument with a default for each type.
namespace kinds {
struct ShortInteger {};
struct Integer {};
struct Int32 {};
struct Number {};
struct Flag {};
struct Text {};
struct Guid {};
struct DateTime {};
struct Nested {};

template <typename T>
struct DefaultFor {
    using type = Nested;
};
template <>
struct DefaultFor<short> {
    using type = ShortInteger;
};
template <>
struct DefaultFor<int> {
    using type = Integer;
};
template <>
struct DefaultFor<double> {
    using type = Number;
};
template <>
struct DefaultFor<bool> {
    using type = Flag;
};
template <>
struct DefaultFor<GS::UniString> {
    using type = Text;
};
template <>
struct DefaultFor<GS::Guid> {
    using type = Guid;
};
} // namespace kinds

// One mapped member of a model: an optional value and its JSON key. The key is a static text (a literal of
// the model) that every copy shares, so that a property costs no more than its value: models are held by
// the thousand in arrays read from outside.
template <typename T, typename Kind = typename kinds::DefaultFor<T>::type>
class Property {
public:
    std::optional<T> value;
    const char* key;

    explicit Property(const char* key) : key(key) {}
    Property(const Property& other) = default;
    Property(Property&& other) noexcept = default;
    Property& operator=(const Property& other) = default;
    Property& operator=(Property&& other) noexcept = default;
    ~Property() = default;

    void Set(const T& newValue) { value = newValue; }

    void FromJson(const JsonValue& object) {
        if constexpr (std::is_same_v<Kind, kinds::Guid> || std::is_same_v<Kind, kinds::DateTime>)
            ReadMember(members::FindExact(object, key));
        else
            ReadMember(members::FindIgnoringCase(object, key));
    }

    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
        if (!value.has_value()) {
            if (writeNulls)
                members::AddMember(object, key, JsonValue(rapidjson::kNullType), allocator);
            return;
        }
        members::AddMember(object, key, WriteValue(*value, allocator, writeNulls), allocator);
    }

private:
    void ReadMember(const JsonValue* member) {
        if (member == nullptr)
            return;
        if (member->IsNull()) {
            if constexpr (std::is_same_v<Kind, kinds::Text>)
                value.reset();
            return;
        }
        // The number kinds read only numbers of their range: another JSON type leaves the value as it was.
        if constexpr (std::is_same_v<Kind, kinds::ShortInteger> || std::is_same_v<Kind, kinds::Int32>) {
            if (member->IsInt())
                value = static_cast<T>(member->GetInt());
        } else if constexpr (std::is_same_v<Kind, kinds::Integer>) {
            if (member->IsInt64())
                value = static_cast<T>(static_cast<std::uint32_t>(member->GetInt64()));
        } else if constexpr (std::is_same_v<Kind, kinds::Number>) {
            if (member->IsNumber())
                value = member->GetDouble();
        } else if constexpr (std::is_same_v<Kind, kinds::Flag>) {
            value = member->IsTrue();
        } else if constexpr (std::is_same_v<Kind, kinds::Text>) {
            if (member->IsString())
                value = members::StringText(*member, GS::CC_JsonUTF8);
        } else if constexpr (std::is_same_v<Kind, kinds::Guid>) {
            if (member->IsString())
                value = GS::Guid(members::StringText(*member, GS::CC_System));
        } else if constexpr (std::is_same_v<Kind, kinds::DateTime>) {
            if (const auto time = members::ParseDateTime(*member))
                value = *time;
        } else {
            static_assert(std::is_same_v<Kind, kinds::Nested>);
            value = T();
            value->FromJson(*member);
        }
    }

    static JsonValue WriteValue(const T& v, JsonAllocator& allocator, bool writeNulls) {
        if constexpr (std::is_same_v<Kind, kinds::ShortInteger> || std::is_same_v<Kind, kinds::Int32>) {
            return JsonValue(static_cast<int>(v));
        } else if constexpr (std::is_same_v<Kind, kinds::Integer>) {
            return JsonValue(static_cast<std::int64_t>(v));
        } else if constexpr (std::is_same_v<Kind, kinds::Number>) {
            // A number that is not finite has no JSON form; null keeps the document valid.
            return std::isfinite(v) ? JsonValue(v) : JsonValue(rapidjson::kNullType);
        } else if constexpr (std::is_same_v<Kind, kinds::Flag>) {
            return JsonValue(v);
        } else if constexpr (std::is_same_v<Kind, kinds::Text>) {
            return members::MakeString(v, GS::CC_UTF8, allocator);
        } else if constexpr (std::is_same_v<Kind, kinds::Guid>) {
            return members::MakeString(v.ToUniString(), GS::CC_UTF8, allocator);
        } else if constexpr (std::is_same_v<Kind, kinds::DateTime>) {
            return members::MakeString(members::FormatDateTime(v), GS::CC_UTF8, allocator);
        } else {
            JsonValue nested(rapidjson::kObjectType);
            v.ToJson(nested, allocator, writeNulls);
            return nested;
        }
    }
};

using DateTimeProperty = Property<GSTime, kinds::DateTime>;
using Int32Property = Property<int, kinds::Int32>;

} // namespace zorvane::json
