#include "json/JsonFunctions.hpp"

#include "json/JsonMembers.hpp"
#include "services/FileLocation.hpp"

#include "InputOutput/File.hpp"
#include "InputOutput/FileSystem.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace zorvane::json {

namespace detail {

void Parse(rapidjson::Document& document, const char* bytes) {
    if (bytes == nullptr)
        bytes = "";
    document.Parse<rapidjson::kParseIterativeFlag>(bytes);
    if (document.HasParseError())
        document.SetNull();
}

GS::UniString Write(const rapidjson::Document& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    return GS::UniString(buffer.GetString(), buffer.GetSize(), GS::CC_System);
}

std::optional<GS::UniString> ReadFileText(const IO::Location& location) {
    if (!LocationExists(location))
        return std::nullopt;
    GSHandle handle = ReadFileToHandle(location);
    if (handle == nullptr)
        return GS::UniString();
    GS::UniString text(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)), GS::CC_System);
    BMKillHandle(&handle);
    return text;
}

bool WriteFileText(const IO::Location& location, const GS::UniString& text) {
    if (!RecreateFile(location))
        return false;
    IO::fileSystem.Delete(location, 1, 2);
    if (!EnsureFileExists(location))
        return false;
    const std::string bytes = text.ToCStr(GS::CC_UTF8);
    const USize byteCount = GS::UniChar::GetANSILength(text, GS::CC_UTF8);
    IO::File file(location, IO::File::Fail);
    file.Open(IO::File::WriteMode, 2);
    file.WriteBin(bytes.data(), byteCount);
    file.Flush();
    file.Close();
    return true;
}

} // namespace detail

GS::UniString ToJsonString(GS::Array<API_Guid> guids) {
    rapidjson::Document document;
    document.SetArray();
    for (const API_Guid& guid : guids)
        document.PushBack(members::MakeString(APIGuid2GSGuid(guid).ToUniString(), GS::CC_UTF8, document.GetAllocator()),
                          document.GetAllocator());
    return detail::Write(document);
}

} // namespace zorvane::json
