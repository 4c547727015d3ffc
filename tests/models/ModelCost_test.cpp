#include "models/BrowserModels.hpp"
#include "models/MetaFile.hpp"
#include "models/PluginConfig.hpp"
#include "models/ServiceModels.hpp"
#include "network/RelayMessages.hpp"
#include "json/JsonFunctions.hpp"
#include "testing/RepeatedText.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_HEAP_FROM_SANITIZER 1
#endif
#endif

#ifdef ZV_HEAP_FROM_SANITIZER
// The sanitizer's own count of the bytes its allocator has handed out and not taken back.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace zorvane::json;
using zvtest::Repeat;
using veltrano::models::MetaFile;
using veltrano::models::UpdateResponseItem;
using zorvane::pluginConfig::StoredConfiguration;

namespace {

// Bytes the heap holds for the program, whatever allocated them (the models' texts and arrays, the JSON
// document's pool).
long long HeapInUse() {
#ifdef ZV_HEAP_FROM_SANITIZER
    return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#endif
}

std::string Compact(const rapidjson::Value& value) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Sets every member that the model wrote as null to an empty object, and every empty array to one element,
// once per place: what the model then writes back shows which of them it keeps (its nested models and the
// items of its arrays), with all their members in turn. Strings stand in for items that are no objects.
bool Grow(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator, const std::string& path,
          std::set<std::string>& tried) {
    bool grown = false;
    if (value.IsObject()) {
        for (rapidjson::SizeType i = 0; i < value.MemberCount(); ++i) {
            auto& member = *(value.MemberBegin() + i);
            const std::string at = path + "/" + member.name.GetString();
            if (member.value.IsNull() && tried.insert(at + "{}").second) {
                member.value.SetObject();
                grown = true;
            } else if (member.value.IsArray() && member.value.Empty()) {
                if (tried.insert(at + "[{}]").second) {
                    member.value.PushBack(rapidjson::Value(rapidjson::kObjectType), allocator);
                    grown = true;
                } else if (tried.insert(at + "[s]").second) {
                    member.value.PushBack(rapidjson::Value("s"), allocator);
                    grown = true;
                }
            } else {
                grown = Grow(member.value, allocator, at, tried) || grown;
            }
        }
    } else if (value.IsArray()) {
        for (auto& element : value.GetArray())
            grown = Grow(element, allocator, path + "/0", tried) || grown;
    }
    return grown;
}

// The model written with every member it has, its nested models and one item in each of its arrays (and
// theirs) included.
template <typename Model> std::string Unfolded() {
    std::string text = "{}";
    std::set<std::string> tried;
    for (int round = 0; round < 32; ++round) {
        rapidjson::Document document;
        document.Parse(ToJsonBytes(FromJsonString<Model>(text), false).c_str());
        if (!Grow(document, document.GetAllocator(), "", tried))
            return Compact(document);
        text = Compact(document);
    }
    ADD_FAILURE() << "the model's members never settled";
    return text;
}

// Empties every array inside the value: an item then costs its own model alone.
void EmptyArrays(rapidjson::Value& value) {
    if (value.IsArray()) {
        value.Clear();
    } else if (value.IsObject()) {
        for (rapidjson::SizeType i = 0; i < value.MemberCount(); ++i)
            EmptyArrays((value.MemberBegin() + i)->value);
    }
}

// Every array of the unfolded model: where it is and its one item, with the item's own arrays emptied.
struct FoundArray {
    std::vector<std::string> path;
    std::string item;
};

void FindArrays(const rapidjson::Value& value, std::vector<std::string>& path, std::vector<FoundArray>& found) {
    if (!value.IsObject())
        return;
    for (const auto& member : value.GetObject()) {
        path.push_back(member.name.GetString());
        if (member.value.IsArray() && !member.value.Empty()) {
            rapidjson::Document item;
            item.CopyFrom(member.value[0], item.GetAllocator());
            EmptyArrays(item);
            found.push_back({path, Compact(item)});
            // The items' own arrays are found in the item, at the first item's place.
            path.push_back("0");
            FindArrays(member.value[0], path, found);
            path.pop_back();
        } else {
            FindArrays(member.value, path, found);
        }
        path.pop_back();
    }
}

// The unfolded text with the array at the path holding `count` copies of the item.
std::string WithItems(const std::string& unfolded, const FoundArray& array, int count) {
    rapidjson::Document document;
    document.Parse(unfolded.c_str());
    rapidjson::Value* at = &document;
    for (const std::string& step : array.path)
        at = step == "0" && at->IsArray() ? &(*at)[0] : &(*at)[step.c_str()];
    at->Clear();
    rapidjson::Document item;
    item.Parse(array.item.c_str());
    for (int i = 0; i < count; ++i)
        at->PushBack(rapidjson::Value(item, document.GetAllocator()), document.GetAllocator());
    return Compact(document);
}

// What the models read from the text keep on the heap once the document has gone.
template <typename Model> long long KeptBytes(const std::string& text) {
    const long long before = HeapInUse();
    const auto model = std::make_unique<Model>(FromJsonString<Model>(text));
    return HeapInUse() - before;
}

constexpr int itemsMeasured = 2000;

// Every array that a document of the model holds, at any depth: an item of it costs no more than the
// reader reckons for each element of an array of that document. The arrays are found by reading, so an
// array that a model gains later is measured too.
template <typename Model> void CheckArrayItems(const char* name) {
    SCOPED_TRACE(name);
    // A model made as it is, before anything is read: no more than its size and the heap it says it holds.
    {
        const long long before = HeapInUse();
        const auto model = std::make_unique<Model>();
        EXPECT_LE(HeapInUse() - before, static_cast<long long>(ModelBytes<Model>)) << "a default " << name;
    }
    rapidjson::Document unfolded;
    const std::string text = Unfolded<Model>();
    unfolded.Parse(text.c_str());
    std::vector<std::string> path;
    std::vector<FoundArray> arrays;
    FindArrays(unfolded, path, arrays);
    for (const FoundArray& array : arrays) {
        std::string where;
        for (const std::string& step : array.path)
            where += "/" + step;
        const long long none = KeptBytes<Model>(WithItems(text, array, 0));
        const long long many = KeptBytes<Model>(WithItems(text, array, itemsMeasured));
        EXPECT_LE((many - none) / itemsMeasured, static_cast<long long>(ElementCost<Model>))
            << "an item of " << where << " in " << array.item;
    }
}

} // namespace

// The reader reckons the memory of a document before its models exist, from the models' own types: every
// model, made as it is or read as an item of any array, stays within what the reader reckons for it.
TEST(ModelCost, EveryModelAndEveryArrayItemIsWithinTheReadersEstimate) {
    CheckArrayItems<MetaFile>("texture metadata");
    CheckArrayItems<veltrano::models::Article>("article");
    CheckArrayItems<veltrano::models::Joint>("joint");
    CheckArrayItems<veltrano::models::File>("file");
    CheckArrayItems<veltrano::models::TechnicalInfo>("technical value");
    CheckArrayItems<veltrano::models::Lineconfig>("hatch line");
    CheckArrayItems<StoredConfiguration>("settings");
    CheckArrayItems<zorvane::pluginConfig::LanguageConfiguration>("language");
    CheckArrayItems<UpdateResponseItem>("validation item");
    CheckArrayItems<veltrano::models::TextureData>("texture data");
    CheckArrayItems<veltrano::models::ProjectData>("project data");
    CheckArrayItems<veltrano::models::ProjectResponse>("project answer");
    CheckArrayItems<zorvane::models::Message>("message");
    CheckArrayItems<zorvane::browserCallbacks::model::ResizeRequest>("resize request");
    CheckArrayItems<zorvane::browserCallbacks::model::UpdateResult>("update result");
    CheckArrayItems<veltrano::websockets::Registration>("relay registration");
    CheckArrayItems<veltrano::websockets::TextureResult>("relay texture result");

    // The validation answer is an array of items at its root.
    const std::string item = Unfolded<UpdateResponseItem>();
    const auto keptFor = [&](int count) {
        std::string text = "[";
        for (int i = 0; i < count; ++i)
            text += (i == 0 ? "" : ",") + item;
        text += "]";
        const long long before = HeapInUse();
        const auto items = std::make_unique<GS::Array<UpdateResponseItem>>(ParseArray<UpdateResponseItem>(text));
        EXPECT_EQ(items->GetSize(), static_cast<USize>(count));
        return HeapInUse() - before;
    };
    EXPECT_LE((keptFor(itemsMeasured) - keptFor(0)) / itemsMeasured,
              static_cast<long long>(RootArrayElementCost<UpdateResponseItem>));
}

namespace {

// A language with every member set to a short text.
std::string FullLanguage() {
    std::string text = ToJsonBytes(zorvane::pluginConfig::LanguageConfiguration(), false);
    for (std::size_t at = text.find("null"); at != std::string::npos; at = text.find("null", at))
        text.replace(at, 4, "\"ab\"");
    return text;
}

// One shape of a document that costs much per byte: its text at a count of its repeated part.
struct Shape {
    const char* name;
    std::size_t maxBytes; // what the document's reader takes at most before it parses
    std::function<std::string(std::size_t count)> text;
    std::size_t elementCost; // what the reader reckons for an array element of the document
    // Reads the document into the models, as its reader does, and gives the heap that the document and its
    // models hold together at the end.
    std::function<long long(const rapidjson::Document&)> readModels;
};

template <typename Model> long long ReadModel(const rapidjson::Document& document) {
    const long long before = HeapInUse();
    const auto model = std::make_unique<Model>();
    if (document.IsObject())
        model->FromJson(document);
    return HeapInUse() - before;
}

long long ReadAnswer(const rapidjson::Document& document) {
    const long long before = HeapInUse();
    GS::Array<UpdateResponseItem> items;
    if (document.IsArray()) {
        items.SetCapacity(document.Size());
        for (const auto& element : document.GetArray()) {
            UpdateResponseItem item;
            item.FromJson(element);
            items.Push(std::move(item));
        }
    }
    return HeapInUse() - before;
}

std::string Settings(const std::string& languages) {
    return R"({"language":"de-DE","relayUrl":"https://relay.veltrano.example/","languages":[)" + languages +
           "]}";
}

std::string Metadata(const std::string& members) {
    return R"({"TextureId":"3f2b8c1e-5d4a-4e6f-9a7b-1c2d3e4f5a6b","ProductType":"Gevelsteen",)" + members + "}";
}

const std::string technicalValue = R"({"Id":"a","Value":"b","Label":"c","Unit":"d"})";

const Shape shapes[] = {
    {"settings: languages of 0", 4 << 20, [](std::size_t n) { return Settings(Repeat("0", n)); },
     ElementCost<StoredConfiguration>, ReadModel<StoredConfiguration>},
    {"settings: languages of {}", 4 << 20, [](std::size_t n) { return Settings(Repeat("{}", n)); },
     ElementCost<StoredConfiguration>, ReadModel<StoredConfiguration>},
    {"settings: full languages", 4 << 20, [](std::size_t n) { return Settings(Repeat(FullLanguage(), n)); },
     ElementCost<StoredConfiguration>, ReadModel<StoredConfiguration>},
    {"metadata: articles of 0", veltrano::models::MaxMetadataBytes,
     [](std::size_t n) { return Metadata(R"("ArticleMix":[)" + Repeat("0", n) + "]"); }, ElementCost<MetaFile>,
     ReadModel<MetaFile>},
    {"metadata: technical values of 0", veltrano::models::MaxMetadataBytes,
     [](std::size_t n) {
         return Metadata(R"("ArticleMix":[{"TechnicalInfo":[)" + Repeat("0", n) + "]}]");
     },
     ElementCost<MetaFile>, ReadModel<MetaFile>},
    {"metadata: full technical values", veltrano::models::MaxMetadataBytes,
     [](std::size_t n) {
         return Metadata(R"("ArticleMix":[{"TechnicalInfo":[)" + Repeat(technicalValue, n) + "]}]");
     },
     ElementCost<MetaFile>, ReadModel<MetaFile>},
    {"metadata: one long text", veltrano::models::MaxMetadataBytes,
     [](std::size_t n) { return Metadata(R"("PatternType":")" + std::string(n, 'p') + "\""); },
     ElementCost<MetaFile>, ReadModel<MetaFile>},
    {"validation answer: items of 0", 8 << 20, [](std::size_t n) { return "[" + Repeat("0", n) + "]"; },
     RootArrayElementCost<UpdateResponseItem>, ReadAnswer},
    {"validation answer: items of {}", 8 << 20, [](std::size_t n) { return "[" + Repeat("{}", n) + "]"; },
     RootArrayElementCost<UpdateResponseItem>, ReadAnswer},
    {"validation answer: full items", 8 << 20,
     [](std::size_t n) {
         return "[" +
                Repeat(R"({"Id":"3f2b8c1e-5d4a-4e6f-9a7b-1c2d3e4f5a6b","State":"Valid","ValidUntil":"2040-01-31T00:00:00Z"})",
                       n) +
                "]";
     },
     RootArrayElementCost<UpdateResponseItem>, ReadAnswer},
};

} // namespace

// Each shape of each document grown to the largest text its reader takes whole (within the size its reader
// reads at all): the document and its models then hold no more than a document may cost, and one more of
// its repeated part is refused, told as too costly.
TEST(ModelCost, TheWorstShapeOfEveryDocumentIsReadWithinTheBoundOrRefused) {
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const auto outcome = [&](std::size_t count) {
            const std::string text = shape.text(count);
            if (text.size() > shape.maxBytes)
                return ParseOutcome::Malformed;
            rapidjson::Document document;
            return detail::Parse(document, text.data(), text.size(), shape.elementCost);
        };
        // The largest count read whole.
        std::size_t low = 1;
        std::size_t high = 2;
        while (outcome(high) == ParseOutcome::Read)
            high *= 2;
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            (outcome(middle) == ParseOutcome::Read ? low : high) = middle;
        }
        ASSERT_EQ(outcome(low), ParseOutcome::Read);
        const std::string largest = shape.text(low);
        const std::string next = shape.text(high);
        if (next.size() <= shape.maxBytes) {
            EXPECT_EQ(outcome(high), ParseOutcome::TooCostly) << high;
        }

        const long long before = HeapInUse();
        auto document = std::make_unique<rapidjson::Document>();
        ASSERT_EQ(detail::Parse(*document, largest.data(), largest.size(), shape.elementCost), ParseOutcome::Read);
        const long long documentBytes = HeapInUse() - before;
        const long long modelBytes = shape.readModels(*document);
        EXPECT_LE(documentBytes + modelBytes, static_cast<long long>(MaxDocumentCost))
            << low << " repeats, " << largest.size() << " bytes: document " << documentBytes << ", models "
            << modelBytes;
    }
}
