#include "Srv_ConfigurationService.hpp"

#include "Resources.hpp"
#include "services/FileDescriptor.hpp"
#include "services/FileLocation.hpp"
#include "services/PausePoint.hpp"
#include "json/JsonFunctions.hpp"

#include "GSRoot/MemoryHandle.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"
#include "RS/ResourceModule.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <string>
#include <string_view>

namespace zorvane::services {

using pluginConfig::LanguageConfiguration;
using pluginConfig::StoredConfiguration;

SingletonHolder<ConfigurationService> ConfigurationService::holder;

namespace {

const GS::UniString SettingsPath("Veltrano/Archicad/settingsv11.json");
const GS::UniString FallbackLanguage("nl-BE");

// The settings are a few dozen kilobytes; a file far beyond that is no settings file to read into memory, and
// the add-on never writes one that a start would not read.
constexpr UInt64 MaxSettingsFileBytes = 4 * 1024 * 1024;

GS::UniString ResourceText(Int32 list, Int32 index) {
    GS::UniString text;
    RSGetIndString_ParamAdapter(&text, list, index, HostResourceModule(), RSStringListItems, __FILE__,
                                __LINE__);
    return text;
}

// What became of reading the settings file: its text and, when asked for, the settings it holds; nothing
// when there is no file; or the reason why a file that is there cannot be taken as the settings.
struct SettingsRead {
    bool found = false; // the file is there and holds settings
    std::optional<StoredConfiguration> settings;
    std::optional<std::string> problem;
    std::string text; // the settings' JSON text, as the file holds it after any byte-order mark
};

SettingsRead Unreadable(std::string problem) {
    return {false, std::nullopt, std::move(problem), {}};
}

// Why bytes that are no JSON text are none, in words for the report window. Bytes are counted from 1, from
// the start of the file (a byte-order mark that was passed over included).
std::string WhyNotJson(const std::string& bytes, std::size_t skipped) {
    const std::optional<std::string> reason = json::MalformedReason(bytes.data(), bytes.size(), skipped, "the settings");
    return reason ? "it is not valid JSON: " + *reason : "it holds no JSON text";
}

SettingsRead ReadSettingsFile(const IO::Location& location, bool withModel) {
    IO::FileSystem::Type type = IO::FileSystem::Nothing;
    const GSErrCode typeError = IO::fileSystem.GetType(location, &type);
    if (typeError == IO::FileNotFound)
        return {};
    if (typeError != NoError)
        return Unreadable("its place cannot be examined");
    if (type == IO::FileSystem::Folder)
        return Unreadable("a folder stands in its place");
    if (type != IO::FileSystem::File)
        return Unreadable("it is no plain file");

    // Another host or the user may put something else in the file's place at any moment: the file is opened
    // without blocking (a FIFO or a device would hold the host for ever) and without following a link, and
    // what was opened must be a plain file.
    PausePoint("settings read: file looked at");
    FileDescriptor file(
        ::open(location.ToPath().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!file.IsOpen() && errno == ENOENT)
        return {};
    if (!file.IsOpen() && errno != ELOOP)
        return Unreadable("it cannot be opened for reading");
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return Unreadable("it is no plain file");
    // The open file's length: the file opened is read whole.
    const UInt64 length = static_cast<UInt64>(info.st_size);
    if (length > MaxSettingsFileBytes)
        return Unreadable("it is larger than a settings file may be (4 MiB)");
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = ::read(file.Get(), bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        // A file cut meanwhile brings less than its length: no settings to take.
        if (got <= 0)
            return Unreadable("it cannot be read");
        done += static_cast<std::size_t>(got);
    }
    file.Close();

    // Some editors begin a UTF-8 file with a byte-order mark; the text after it is what counts.
    constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    std::size_t skipped = 0;
    if (std::string_view(bytes).starts_with(byteOrderMark)) {
        bytes.erase(0, byteOrderMark.size());
        skipped = byteOrderMark.size();
    }

    rapidjson::Document document;
    const json::ParseOutcome outcome =
        json::detail::Parse(document, bytes.data(), bytes.size(), json::ElementCost<StoredConfiguration>);
    if (outcome == json::ParseOutcome::Malformed)
        return Unreadable(WhyNotJson(bytes, skipped));
    if (outcome != json::ParseOutcome::Read)
        return Unreadable(json::ParseOutcomeText(outcome));
    if (!document.IsObject())
        return Unreadable("it holds no JSON object");
    // The settings may hold as much as a document may: they are moved on, never copied.
    SettingsRead read;
    read.found = true;
    if (withModel)
        read.settings.emplace().FromJson(document);
    read.text = std::move(bytes);
    return read;
}

bool IsJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t SkipSpace(const std::string& text, std::size_t at) {
    while (at < text.size() && IsJsonSpace(text[at]))
        ++at;
    return at;
}

// Where the JSON string that begins at `at` (its opening quote) ends. The text is known to be JSON.
std::size_t StringEnd(const std::string& text, std::size_t at) {
    for (++at; at < text.size() && text[at] != '"'; ++at)
        if (text[at] == '\\')
            ++at;
    return at + 1;
}

// Where the JSON value that begins at `at` ends. The text is known to be JSON.
std::size_t ValueEnd(const std::string& text, std::size_t at) {
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = StringEnd(text, at);
            if (depth == 0)
                return at;
            continue;
        }
        if (depth == 0 && (c == ',' || c == '}' || c == ']' || IsJsonSpace(c)))
            return at; // the end of a number, true, false or null
        if (c == '{' || c == '[')
            ++depth;
        else if ((c == '}' || c == ']') && --depth == 0)
            return at + 1;
        ++at;
    }
    return at;
}

// The member name (a JSON string, quotes included) is the one the settings model reads the language from:
// "language" in any letter case.
bool NamesLanguage(const std::string& name) {
    constexpr std::string_view language = "language";
    const auto isLanguage = [&](std::string_view text) {
        return text.size() == language.size() &&
               std::equal(language.begin(), language.end(), text.begin(),
                          [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
    };
    // Only a name with escapes needs decoding; six bytes an escaped letter at most.
    if (name.find('\\') == std::string::npos)
        return isLanguage(std::string_view(name).substr(1, name.size() - 2));
    if (name.size() > 2 + 6 * language.size())
        return false;
    rapidjson::Document document;
    document.Parse(name.c_str(), name.size());
    return !document.HasParseError() && document.IsString() &&
           isLanguage(std::string_view(document.GetString(), document.GetStringLength()));
}

// The settings' JSON text (an object, as it was read) with `code` as its language and every other byte as it
// was, so that members the settings model does not know (the user's own, another version's) keep their
// values and places. The member changed is the first top-level one that the model takes for the language;
// settings without one get it as their first member.
std::string WithLanguage(const std::string& text, const GS::UniString& code) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const std::string codeText = code.ToCStr(GS::CC_UTF8);
    writer.String(codeText.c_str(), static_cast<rapidjson::SizeType>(codeText.size()));
    const std::string value(buffer.GetString(), buffer.GetSize());

    const std::size_t open = SkipSpace(text, 0);
    std::size_t at = SkipSpace(text, open + 1);
    while (at < text.size() && text[at] == '"') {
        const std::size_t nameEnd = StringEnd(text, at);
        const bool isLanguage = NamesLanguage(text.substr(at, nameEnd - at));
        // Blanks, the colon, blanks, the value.
        const std::size_t valueStart = SkipSpace(text, SkipSpace(text, nameEnd) + 1);
        const std::size_t valueEnd = ValueEnd(text, valueStart);
        if (isLanguage)
            return text.substr(0, valueStart) + value + text.substr(valueEnd);
        at = SkipSpace(text, valueEnd);
        if (at >= text.size() || text[at] != ',')
            break;
        at = SkipSpace(text, at + 1);
    }
    const bool empty = open + 1 < text.size() && text[SkipSpace(text, open + 1)] == '}';
    return text.substr(0, open + 1) + "\"language\":" + value + (empty ? "" : ",") + text.substr(open + 1);
}

// Writes the settings' text whole, as WriteFileWhole does; a text that a start would refuse as too large is
// not written. Nothing when written, otherwise why not.
std::optional<std::string> WriteSettingsText(const IO::Location& location, const std::string& bytes) {
    if (bytes.size() > MaxSettingsFileBytes)
        return std::string("it would become larger than a settings file may be (4 MiB)");
    return WriteFileWhole(location, bytes);
}

} // namespace

std::shared_ptr<ConfigurationService> ConfigurationService::getInstance() {
    return holder.Get();
}

StoredConfiguration ConfigurationService::getDefaultConfiguration() {
    auto configuration =
        json::FromJson<StoredConfiguration>(ResourceText(resources::DefaultSettings, 1), GS::CC_JsonUTF8);
    GS::Array<LanguageConfiguration> languages;
    for (Int32 i = 0; i < resources::DefaultLanguageCount; ++i)
        languages.Push(json::FromJson<LanguageConfiguration>(
            ResourceText(resources::FirstDefaultLanguage + i, 1), GS::CC_JsonUTF8));
    configuration.languages.Set(languages);
    return configuration;
}

std::unique_ptr<IO::Location> ConfigurationService::getSettingsLocation() {
    std::unique_ptr<IO::Location> location(EnsureFolderPath(IO::FileSystem::UserSettings, SettingsPath));
    if (location == nullptr || LocationExists(*location))
        return location;

    IO::Location folder = *location;
    folder.DeleteLastLocalName();
    // Another host may be making the file at this moment; the one that comes second finds it made.
    const FolderLock lock(folder);
    if (LocationExists(*location))
        return location;
    if (lock.Refusal().has_value()) {
        HostReportMessage(
            "The settings file %s cannot be written: %s. The add-on runs on its default settings, "
            "held in memory only.",
            false, location->ToDisplayText().ToCStr(GS::CC_UTF8).c_str(), lock.Refusal()->c_str());
        return location;
    }
    const std::string bytes = json::ToJsonString(getDefaultConfiguration(), true).ToCStr(GS::CC_UTF8);
    // Written whole or not at all: a first start on a full disk leaves no file, rather than a cut one that
    // every later start would take for the user's broken settings.
    if (const std::optional<std::string> problem = WriteSettingsText(*location, bytes))
        HostReportMessage(
            "The settings file %s cannot be written: %s. The add-on runs on its default settings, "
            "held in memory only.",
            false, location->ToDisplayText().ToCStr(GS::CC_UTF8).c_str(), problem->c_str());
    return location;
}

ConfigurationService::ConfigurationService() {
    const std::unique_ptr<IO::Location> location = getSettingsLocation();
    std::optional<StoredConfiguration> read;
    if (location != nullptr) {
        // A host killed while it wrote the settings left its temporary file beside them.
        RemoveEndedWrites(*location);
        SettingsRead result = ReadSettingsFile(*location, true);
        read = std::move(result.settings);
        if (result.problem.has_value()) {
            // The file may hold every language and address the user has; writing the defaults over it
            // would lose them for good. So the file stays as it is, the settings live in memory only, and
            // the user learns which file to mend.
            settingsFileKept_ = true;
            HostReportMessage("The settings file %s cannot be read: %s. The add-on runs on its default "
                              "settings and leaves the file untouched.",
                              false, location->ToDisplayText().ToCStr(GS::CC_UTF8).c_str(),
                              result.problem->c_str());
        }
    }

    if (read.has_value()) {
        languageCode = read->language.value;
        storedConfiguration = std::move(*read);
        read.reset();
    } else {
        storedConfiguration = getDefaultConfiguration();
        languageCode = FallbackLanguage;
    }
    serviceAddresses_ = std::make_shared<const std::vector<GS::UniString>>(
        pluginConfig::ServiceAddresses(storedConfiguration));
    versionTag = GS::UniString("A28.") + GS::UniString("win.") +
                 ResourceText(resources::AddOnInfoStrings, resources::AddOnVersionItem);

    // Only the language in use falls back; the stored value and the file stay as they are.
    if (!languageCode.has_value() || FindLanguage(*languageCode) == nullptr)
        languageCode = FallbackLanguage;
}

const LanguageConfiguration* ConfigurationService::FindLanguage(const GS::UniString& code) const {
    for (const LanguageConfiguration& language : storedConfiguration.languages.items)
        if (language.code.value.has_value() && language.code.value->IsEqual(code, GS::CaseInsensitive))
            return &language;
    return nullptr;
}

std::optional<LanguageConfiguration> ConfigurationService::getCurrentLanguage() const {
    std::lock_guard lock(mutex_);
    if (!languageCode.has_value())
        return std::nullopt;
    const LanguageConfiguration* language = FindLanguage(*languageCode);
    if (language == nullptr)
        return std::nullopt;
    return *language;
}

std::optional<GS::UniString> ConfigurationService::getLanguage() const {
    std::lock_guard lock(mutex_);
    return languageCode;
}

std::optional<GS::UniString> ConfigurationService::getTextureGeneratorUrl() const {
    std::lock_guard lock(mutex_);
    if (!storedConfiguration.language.value.has_value())
        return std::nullopt;
    const LanguageConfiguration* language = FindLanguage(*storedConfiguration.language.value);
    if (language == nullptr)
        return std::nullopt;
    return language->textureUrl.value;
}

std::optional<GS::UniString> ConfigurationService::getRelayUrl() const {
    std::lock_guard lock(mutex_);
    return storedConfiguration.relayUrl.value;
}

std::optional<GS::UniString> ConfigurationService::getWebsocketUrl() const {
    std::lock_guard lock(mutex_);
    return storedConfiguration.websocketUrl.value;
}

GS::UniString ConfigurationService::getVersionTag() const {
    std::lock_guard lock(mutex_);
    return versionTag;
}

StoredConfiguration ConfigurationService::getStoredConfiguration() const {
    std::lock_guard lock(mutex_);
    return storedConfiguration;
}

std::shared_ptr<const std::vector<GS::UniString>> ConfigurationService::getServiceAddresses() const {
    // Set once in the constructor and never changed: no lock needed to share it.
    return serviceAddresses_;
}

void ConfigurationService::SetLanguage(const GS::UniString& code) {
    std::lock_guard writeLock(writeMutex_);
    {
        std::lock_guard lock(mutex_);
        languageCode = code;
        storedConfiguration.language.Set(code);
    }
    // A file that could not be read at start is never written: the language change lives in memory.
    if (settingsFileKept_)
        return;
    // The file is written outside the fields' lock, so readers on other threads never wait for the disk.
    const std::unique_ptr<IO::Location> location(
        EnsureFolderPath(IO::FileSystem::UserSettings, SettingsPath));
    if (location == nullptr)
        return;
    IO::Location folder = *location;
    folder.DeleteLastLocalName();
    const std::string shownName = location->ToDisplayText().ToCStr(GS::CC_UTF8);

    // Another host on this computer, or the user, may have changed the file since this one read it: it is
    // read again and only its language changes, so that what they wrote stays, known to the settings model
    // or not. Hosts take turns at it; a turn that does not come soon leaves the change in memory, for the
    // main loop must not wait on a host that stopped while it held the lock.
    const FolderLock lock(folder);
    if (lock.Refusal().has_value()) {
        HostReportMessage(
            "The settings file %s cannot be written: %s. The language change lives in memory only "
            "and the file is left as it was.",
            false, shownName.c_str(), lock.Refusal()->c_str());
        return;
    }
    // Only its text is changed: the settings model of what it holds is not needed.
    const SettingsRead current = ReadSettingsFile(*location, false);
    if (current.problem.has_value()) {
        HostReportMessage("The settings file %s cannot be read: %s. The language change lives in memory only "
                          "and the file is left untouched.",
                          false, shownName.c_str(), current.problem->c_str());
        return;
    }
    // A file that has gone is written again from the settings in memory.
    const auto fromMemory = [this] {
        std::lock_guard lock(mutex_);
        return std::string(json::ToJsonString(storedConfiguration, true).ToCStr(GS::CC_UTF8));
    };
    const std::string bytes = current.found ? WithLanguage(current.text, code) : fromMemory();
    if (const std::optional<std::string> problem = WriteSettingsText(*location, bytes))
        HostReportMessage(
            "The settings file %s cannot be written: %s. The language change lives in memory only "
            "and the file is left as it was.",
            false, shownName.c_str(), problem->c_str());
}

} // namespace zorvane::services
