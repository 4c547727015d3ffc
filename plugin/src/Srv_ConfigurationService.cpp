#include "Srv_ConfigurationService.hpp"

#include "Resources.hpp"
#include "json/JsonFunctions.hpp"
#include "services/FileLocation.hpp"

#include "GSRoot/MemoryHandle.hpp"
#include "InputOutput/FileSystem.hpp"
#include "RS/ResourceModule.hpp"

namespace zorvane::services {

using pluginConfig::LanguageConfiguration;
using pluginConfig::StoredConfiguration;

SingletonHolder<ConfigurationService> ConfigurationService::holder;

namespace {

const GS::UniString SettingsPath("Veltrano/Archicad/settingsv11.json");
const GS::UniString FallbackLanguage("nl-BE");

GS::UniString ResourceText(Int32 list, Int32 index) {
    GS::UniString text;
    RSGetIndString_ParamAdapter(&text, list, index, HostResourceModule(), RSStringListItems, __FILE__, __LINE__);
    return text;
}

} // namespace

std::shared_ptr<ConfigurationService> ConfigurationService::getInstance() {
    return holder.Get();
}

StoredConfiguration ConfigurationService::getDefaultConfiguration() {
    auto configuration = json::FromJson<StoredConfiguration>(ResourceText(resources::DefaultSettings, 1),
                                                             GS::CC_JsonUTF8);
    GS::Array<LanguageConfiguration> languages;
    for (Int32 i = 0; i < resources::DefaultLanguageCount; ++i)
        languages.Push(json::FromJson<LanguageConfiguration>(ResourceText(resources::FirstDefaultLanguage + i, 1),
                                                             GS::CC_JsonUTF8));
    configuration.languages.Set(languages);
    return configuration;
}

std::unique_ptr<IO::Location> ConfigurationService::getSettingsLocation() {
    std::unique_ptr<IO::Location> location(EnsureFolderPath(IO::FileSystem::UserSettings, SettingsPath));
    if (location == nullptr || LocationExists(*location))
        return location;

    const std::string bytes = json::ToJsonString(getDefaultConfiguration(), true).ToCStr(GS::CC_UTF8);
    GSHandle handle = nullptr;
    if (BMPtrToHandle(bytes.data(), &handle, static_cast<Int64>(bytes.size())) == NoError) {
        // A failed write shows at the read that follows: the service then keeps the defaults in memory.
        WriteHandleToFile(*location, handle);
        BMKillHandle(&handle);
    }
    return location;
}

ConfigurationService::ConfigurationService() {
    const std::unique_ptr<IO::Location> location = getSettingsLocation();
    std::optional<StoredConfiguration> read;
    if (location != nullptr)
        read = json::ReadJsonFile<StoredConfiguration>(*location, GS::CC_UTF8);

    if (read.has_value()) {
        storedConfiguration = *read;
        languageCode = read->language.value;
    } else {
        storedConfiguration = getDefaultConfiguration();
        languageCode = FallbackLanguage;
    }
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

void ConfigurationService::SetLanguage(const GS::UniString& code) {
    std::lock_guard writeLock(writeMutex_);
    StoredConfiguration toWrite;
    {
        std::lock_guard lock(mutex_);
        languageCode = code;
        storedConfiguration.language.Set(code);
        toWrite = storedConfiguration;
    }
    // The file is written outside the fields' lock, so readers on other threads never wait for the disk.
    // Its result is not needed: the language in memory holds either way.
    const std::unique_ptr<IO::Location> location = getSettingsLocation();
    if (location != nullptr)
        json::WriteJsonFile(*location, toWrite);
}

} // namespace zorvane::services
