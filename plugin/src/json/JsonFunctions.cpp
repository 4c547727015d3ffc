#include "json/JsonFunctions.hpp"

#include "services/FileLocation.hpp"
#include "json/JsonMembers.hpp"

#include "InputOutput/File.hpp"
#include "InputOutput/FileSystem.hpp"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <vector>

namespace zorvane::json {

namespace {

using rapidjson::SizeType;

// Stands between the reader and the document: hands on what fits the element budget and the nesting depth,
// and drops the rest before the document holds any of it. An array's count at its end is that of the
// elements handed on.
class BudgetedHandler {
public:
    BudgetedHandler(rapidjson::Document& document, std::size_t elementBudget)
        : document_(document), elementsLeft_(elementBudget) {}

    bool Null() {
        return Scalar([&] { return document_.Null(); });
    }
    bool Bool(bool b) {
        return Scalar([&] { return document_.Bool(b); });
    }
    bool Int(int i) {
        return Scalar([&] { return document_.Int(i); });
    }
    bool Uint(unsigned u) {
        return Scalar([&] { return document_.Uint(u); });
    }
    bool Int64(std::int64_t i) {
        return Scalar([&] { return document_.Int64(i); });
    }
    bool Uint64(std::uint64_t u) {
        return Scalar([&] { return document_.Uint64(u); });
    }
    bool Double(double d) {
        return Scalar([&] { return document_.Double(d); });
    }
    bool RawNumber(const char* text, SizeType length, bool copy) {
        return Scalar([&] { return document_.RawNumber(text, length, copy); });
    }
    bool String(const char* text, SizeType length, bool copy) {
        return Scalar([&] { return document_.String(text, length, copy); });
    }
    bool Key(const char* text, SizeType length, bool copy) {
        return skipped_ > 0 || document_.Key(text, length, copy);
    }
    bool StartObject() { return Open(false); }
    bool StartArray() { return Open(true); }
    bool EndObject(SizeType members) {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        open_.pop_back();
        return document_.EndObject(members);
    }
    bool EndArray(SizeType) {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        const SizeType kept = open_.back().kept;
        open_.pop_back();
        return document_.EndArray(kept);
    }

private:
    struct Container {
        bool isArray;
        SizeType kept;
    };

    // Whether the value that starts now is kept; an element of an array takes one from the budget.
    bool Admit() {
        if (open_.empty() || !open_.back().isArray)
            return true;
        if (elementsLeft_ == 0)
            return false;
        --elementsLeft_;
        ++open_.back().kept;
        return true;
    }

    template <typename Forward> bool Scalar(Forward forward) {
        if (skipped_ > 0 || !Admit())
            return true;
        return forward();
    }

    bool Open(bool isArray) {
        if (skipped_ > 0 || !Admit()) {
            ++skipped_;
            return true;
        }
        if (open_.size() >= MaxNestingDepth) {
            skipped_ = 1;
            return document_.Null();
        }
        open_.push_back(Container{isArray, 0});
        return isArray ? document_.StartArray() : document_.StartObject();
    }

    rapidjson::Document& document_;
    std::size_t elementsLeft_;
    std::vector<Container> open_;
    // Containers open inside one that is dropped; while above zero nothing reaches the document.
    std::size_t skipped_ = 0;
};

} // namespace

namespace detail {

void Parse(rapidjson::Document& document, const char* bytes) {
    Parse(document, bytes, bytes == nullptr ? 0 : std::strlen(bytes));
}

void Parse(rapidjson::Document& document, const char* bytes, std::size_t length) {
    document.SetNull();
    if (bytes == nullptr)
        length = 0;
    // The reader ends the text at a zero byte, as it would in a zero-terminated text. The bytes are read as
    // they are: a byte-order mark is no JSON.
    auto generate = [&](rapidjson::Document& handler) {
        rapidjson::MemoryStream input(length == 0 ? "" : bytes, length);
        BudgetedHandler budgeted(handler, DocumentElementBudget(length));
        rapidjson::Reader reader;
        return !reader.Parse<rapidjson::kParseIterativeFlag>(input, budgeted).IsError();
    };
    document.Populate(generate);
}

GS::UniString Write(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return GS::UniString(buffer.GetString(), buffer.GetSize(), GS::CC_System);
}

std::string WriteBytes(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool ParseFile(rapidjson::Document& document, const IO::Location& location) {
    if (!LocationExists(location))
        return false;
    GSHandle handle = ReadFileToHandle(location);
    if (handle == nullptr) {
        Parse(document, "");
        return true;
    }
    Parse(document, *handle, static_cast<std::size_t>(BMGetHandleSize(handle)));
    BMKillHandle(&handle);
    return true;
}

bool WriteFileText(const IO::Location& location, const GS::UniString& text) {
    return !WriteFileWhole(location, text.ToCStr(GS::CC_UTF8)).has_value();
}

} // namespace detail

GS::UniString ToJsonString(GS::Array<API_Guid> guids) {
    rapidjson::Document document;
    document.SetArray();
    for (const API_Guid& guid : guids)
        document.PushBack(
            members::MakeString(APIGuid2GSGuid(guid).ToUniString(), GS::CC_UTF8, document.GetAllocator()),
            document.GetAllocator());
    return detail::Write(document);
}

} // namespace zorvane::json
