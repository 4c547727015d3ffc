#pragma once

#include "json/JsonMembers.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/UniString.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace zorvane::json {

// One mapped array member of a model: the items and their JSON key (a static text, as a Property's). Items
// are models (one JSON object per element) or texts (JSON strings).
template <typename T>
class ArrayProperty {
public:
    using Factory = std::function<T(const JsonValue*)>;

    GS::Array<T> items;
    const char* key;

    explicit ArrayProperty(const char* key) : key(key) {}
    ArrayProperty(const ArrayProperty& other) : items(), key(other.key) { items = other.items; }
    ArrayProperty(ArrayProperty&& other) noexcept : items(std::move(other.items)), key(other.key) {}
    ArrayProperty& operator=(const ArrayProperty& other) {
        items = other.items;
        key = other.key;
        return *this;
    }
    ArrayProperty& operator=(ArrayProperty&& other) noexcept {
        items = std::move(other.items);
        key = other.key;
        return *this;
    }
    ~ArrayProperty() = default;

    // Reads the elements through the factory instead of the items' own reader.
    virtual void FromJson(const JsonValue& parent, Factory factory) {
        ReadElements(parent, [&](const JsonValue& element) { items.Push(factory(&element)); });
    }

    virtual void FromJson(const JsonValue& parent) {
        ReadElements(parent, [&](const JsonValue& element) {
            if constexpr (std::is_same_v<T, GS::UniString>) {
                if (element.IsString())
                    items.Push(members::StringText(element, GS::CC_System));
            } else {
                T item;
                item.FromJson(element);
                items.Push(std::move(item));
            }
        });
    }

    virtual void ToJson(JsonValue& parent, JsonAllocator& allocator, bool writeNulls) const {
        if (!writeNulls && items.IsEmpty())
            return;
        JsonValue array(rapidjson::kArrayType);
        array.Reserve(items.GetSize(), allocator);
        // An object takes room for 16 members at its first, while a model sets a few: tens of thousands of
        // elements would hold several times their size. So each element is made in scratch memory and
        // copied into the document at its exact size.
        char scratchBuffer[1024];
        JsonAllocator scratch(scratchBuffer, sizeof scratchBuffer);
        for (const T& item : items) {
            if constexpr (std::is_same_v<T, GS::UniString>) {
                array.PushBack(members::MakeString(item, GS::CC_UTF8, allocator), allocator);
            } else {
                JsonValue object(rapidjson::kObjectType);
                item.ToJson(object, scratch, writeNulls);
                JsonValue copy(object, allocator);
                array.PushBack(copy, allocator);
                scratch.Clear();
            }
        }
        members::AddMember(parent, key, std::move(array), allocator);
    }

    void Set(const GS::Array<T>& newItems) { items = newItems; }
    void Set(GS::Array<T>&& newItems) { items = std::move(newItems); }

    // A copy of the first item the predicate accepts, or null.
    std::unique_ptr<T> FindFirst(std::function<bool(T*)> predicate) const {
        for (const T& item : items) {
            T candidate = item;
            if (predicate(&candidate))
                return std::make_unique<T>(item);
        }
        return nullptr;
    }

private:
    // The items are refilled only when the exact key holds an array; then every element that is not null,
    // of every array under the key in any case, goes to readElement in document order. What a document
    // may cost is bounded where it is parsed, so every element is read.
    template <typename ReadElement> void ReadElements(const JsonValue& parent, ReadElement readElement) {
        const JsonValue* exact = members::FindExact(parent, key);
        if (exact == nullptr || !exact->IsArray())
            return;
        items.Clear();
        // Room for every element up front: an array that doubles as it fills holds up to twice its models
        // while it moves them.
        std::size_t count = 0;
        members::ForEachIgnoringCase(parent, key, [&](const JsonValue& member) {
            if (member.IsArray())
                count += member.Size();
        });
        items.SetCapacity(static_cast<USize>(count));
        members::ForEachIgnoringCase(parent, key, [&](const JsonValue& member) {
            if (!member.IsArray())
                return;
            for (const auto& element : member.GetArray()) {
                if (!element.IsNull())
                    readElement(element);
            }
        });
    }
};

} // namespace zorvane::json
