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

// Stands between the reader and the document and reckons what the text costs (see MaxDocumentCost) as it
// goes: the reader stops at the first value that would pass the cost or the nesting depth, so a refused
// text never reaches the memory it would take.
class CostedHandler {
public:
    CostedHandler(rapidjson::Document& document, std::size_t elementCost)
        : document_(document), elementCost_(elementCost) {}

    ParseOutcome Refusal() const { return refusal_; }

    bool Null() {
        return Scalar(0) && document_.Null();
    }
    bool Bool(bool b) { return Scalar(0) && document_.Bool(b); }
    bool Int(int i) { return Scalar(0) && document_.Int(i); }
    bool Uint(unsigned u) { return Scalar(0) && document_.Uint(u); }
    bool Int64(std::int64_t i) { return Scalar(0) && document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return Scalar(0) && document_.Uint64(u); }
    bool Double(double d) { return Scalar(0) && document_.Double(d); }
    bool RawNumber(const char* text, SizeType length, bool copy) {
        return Scalar(length + 1) && document_.RawNumber(text, length, copy);
    }
    bool String(const char* text, SizeType length, bool copy) {
        // What a model may make of it: a text of four bytes a character.
        return Add(modelBytes_, cost::TextBytesPerByte * length + cost::TextOverhead) && Scalar(length + 1) &&
               document_.String(text, length, copy);
    }
    bool Key(const char* text, SizeType length, bool copy) {
        ++open_.back().children;
        return Push(cost::MemberName) && Add(treeBytes_, cost::MemberName + length + 1) &&
               document_.Key(text, length, copy);
    }
    bool StartObject() { return Open(false) && document_.StartObject(); }
    bool StartArray() { return Open(true) && document_.StartArray(); }
    bool EndObject(SizeType members) {
        Close();
        return document_.EndObject(members);
    }
    bool EndArray(SizeType elements) {
        Close();
        return document_.EndArray(elements);
    }

private:
    struct Container {
        bool isArray;
        std::size_t children;
    };

    std::size_t Cost() const { return treeBytes_ + modelBytes_ + cost::StackFactor * peakStack_; }

    bool Refuse(ParseOutcome why) {
        refusal_ = why;
        return false;
    }

    bool Add(std::size_t& part, std::size_t bytes) {
        part += bytes;
        return Cost() <= MaxDocumentCost || Refuse(ParseOutcome::TooCostly);
    }

    // A value on the document's stack until its container ends.
    bool Push(std::size_t bytes) {
        stack_ += bytes;
        if (stack_ > peakStack_)
            peakStack_ = stack_;
        return Cost() <= MaxDocumentCost || Refuse(ParseOutcome::TooCostly);
    }

    // A value that starts now, with the bytes its own text takes in the document. The readers make a model
    // of every element of an array, whatever its type: as large as the largest the text's model makes.
    bool Scalar(std::size_t ownBytes) {
        if (!open_.empty() && open_.back().isArray) {
            ++open_.back().children;
            if (!Add(modelBytes_, elementCost_))
                return false;
        }
        return Push(cost::Value) && Add(treeBytes_, cost::Value + ownBytes);
    }

    bool Open(bool isArray) {
        if (open_.size() >= MaxNestingDepth)
            return Refuse(ParseOutcome::TooDeep);
        if (!Scalar(0))
            return false;
        open_.push_back(Container{isArray, 0});
        return true;
    }

    // The container's values leave the stack for the document's own memory, counted already.
    void Close() {
        const Container closed = open_.back();
        open_.pop_back();
        stack_ -= closed.children * (closed.isArray ? cost::Value : cost::Value + cost::MemberName);
    }

    rapidjson::Document& document_;
    const std::size_t elementCost_;
    std::vector<Container> open_;
    std::size_t treeBytes_ = 0;
    std::size_t modelBytes_ = 0;
    std::size_t stack_ = 0;
    std::size_t peakStack_ = 0;
    ParseOutcome refusal_ = ParseOutcome::Malformed;
};

} // namespace

const char* ParseOutcomeText(ParseOutcome outcome) {
    switch (outcome) {
    case ParseOutcome::Read:
        return nullptr;
    case ParseOutcome::Malformed:
        return "it is no JSON text";
    case ParseOutcome::TooCostly:
        return "reading it whole would take more memory than a JSON document may (40 MiB)";
    case ParseOutcome::TooDeep:
        return "it nests deeper than a JSON document may (64 levels)";
    }
    return "it cannot be read";
}

namespace detail {

ParseOutcome Parse(rapidjson::Document& document, const char* bytes, std::size_t length, std::size_t elementCost) {
    document.SetNull();
    if (bytes == nullptr)
        length = 0;
    // The bytes are read as they are: a byte-order mark is no JSON.
    ParseOutcome outcome = ParseOutcome::Read;
    auto generate = [&](rapidjson::Document& handler) {
        rapidjson::MemoryStream input(length == 0 ? "" : bytes, length);
        CostedHandler costed(handler, elementCost);
        rapidjson::Reader reader;
        bool parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(input, costed).IsError();
        if (!parsed)
            outcome = costed.Refusal();
        // The reader takes a zero byte for the end of the text, as in a zero-terminated one, so what follows
        // it would be dropped in silence: the text has ended, after its root value and white space, only
        // where its length ends.
        else if (input.Tell() != length) {
            outcome = ParseOutcome::Malformed;
            parsed = false;
        }
        return parsed;
    };
    document.Populate(generate);
    // A text that is not read whole is not read at all.
    if (outcome != ParseOutcome::Read)
        document.SetNull();
    return outcome;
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

std::optional<ParseOutcome> ParseFile(rapidjson::Document& document, const IO::Location& location,
                                      std::size_t elementCost) {
    if (!LocationExists(location))
        return std::nullopt;
    GSHandle handle = ReadFileToHandle(location);
    if (handle == nullptr)
        return Parse(document, "", 0, elementCost);
    const ParseOutcome outcome =
        Parse(document, *handle, static_cast<std::size_t>(BMGetHandleSize(handle)), elementCost);
    BMKillHandle(&handle);
    return outcome;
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
