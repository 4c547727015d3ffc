#pragma once

#include "services/SingletonHolder.hpp"

#include "models/PluginConfig.hpp"

#include "GSRoot/UniString.hpp"
#include "InputOutput/Location.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zorvane::services {

// The add-on's settings for as long as the module is loaded: the settings file (created from the defaults
// in the module's resources when missing, read once), the current language and the version tag.
//
// The main thread changes the language while the relay thread may read the service, so every field is
// guarded by one mutex and every getter hands out a copy. A value the settings do not hold comes back as an
// empty optional, never as a made-up empty text, so that a caller can tell "none" from "empty".
class ConfigurationService {
public:
    // The process's one service, made on first use. The settings folder's exception ("Failed to ensure
    // directory ", -7003) passes out of the first call, and a later call tries again.
    static std::shared_ptr<ConfigurationService> getInstance();

    // The settings file's location, owned by the caller; writes the default file first when none exists,
    // whole or not at all: a write that fails leaves no file and says so, naming the file and the reason,
    // in one line of the host's report window. Null when the host has no settings folder to offer. Throws
    // GS::GSException (-7003) when a folder of the path cannot be made.
    static std::unique_ptr<IO::Location> getSettingsLocation();

    // The settings as the module's resources define them: the default settings with the seven default
    // language configurations.
    static zorvane::pluginConfig::StoredConfiguration getDefaultConfiguration();

    // Reads (or first creates) the settings file. A file that cannot be had (no settings folder, a default
    // file that could not be written) leaves the service on the defaults, held in memory only. A UTF-8
    // byte-order mark at the start of the file is passed over. A file that is there but cannot be read as
    // the settings (a folder in its place, unreadable, larger than 4 MiB, not JSON, truncated, no JSON
    // object) is never written or replaced while the module is loaded: the service runs on the defaults in
    // memory and says in one line of the host's report window which file it could not read and why.
    ConfigurationService();
    ConfigurationService(const ConfigurationService&) = delete;
    ConfigurationService& operator=(const ConfigurationService&) = delete;

    // A copy of the configuration whose "code" matches the current language ignoring case (the first that
    // does); none when no configuration matches.
    std::optional<zorvane::pluginConfig::LanguageConfiguration> getCurrentLanguage() const;
    // The current language code. Set from construction on: the start falls back to "nl-BE" when the stored
    // language matches no configuration.
    std::optional<GS::UniString> getLanguage() const;
    // "textureUrl" of the configuration that matches the stored "language" (which, unlike the current
    // language, never falls back); none when no configuration matches or the matching one has no address.
    std::optional<GS::UniString> getTextureGeneratorUrl() const;
    // The stored "relayUrl" and "websocketUrl"; set whenever the settings hold them (the defaults do), none
    // when a settings file lacks the key.
    std::optional<GS::UniString> getRelayUrl() const;
    std::optional<GS::UniString> getWebsocketUrl() const;
    // "A28." + "win." + the module's version text.
    GS::UniString getVersionTag() const;
    // A copy of the settings as held in memory.
    zorvane::pluginConfig::StoredConfiguration getStoredConfiguration() const;
    // The settings' service addresses (ServiceAddresses), shared rather than copied: pages ask for them on
    // every call, and settings may hold thousands of languages. Made once, since only the language changes
    // while the module is loaded.
    std::shared_ptr<const std::vector<GS::UniString>> getServiceAddresses() const;

    // Makes `code` the current and the stored language and writes it to the settings file, unless the file
    // could not be read at start: then the change lives in memory only. Any code is taken, whether a
    // configuration matches it or not.
    // The file is read again and only its top-level "language" member changes, every other byte of its text
    // as it was, so that what another host or the user wrote there stays, known to the settings model or
    // not; a file that has gone is written again from the settings in memory. It is replaced whole or not at
    // all (WriteFileWhole), keeping its permissions, with hosts that share the folder taking turns. When
    // the turn does not come within two seconds (another host holds the folder's lock), or the file now
    // cannot be read, or cannot be written (a full disk, a folder that lost its write permission, a file
    // its owner made read-only), it is left as it was and one line in the host's report window names the
    // file and the reason and says that the change lives in memory only. The language changes in memory
    // first; when the settings folder has gone and cannot be made again, the folder's exception (-7003) then
    // passes to the caller and the file is not written.
    void SetLanguage(const GS::UniString& code);

private:
    // The first configuration in the stored list whose code matches, or null. Call with mutex_ held.
    const zorvane::pluginConfig::LanguageConfiguration* FindLanguage(const GS::UniString& code) const;

    mutable std::mutex mutex_;
    // Serialises SetLanguage, so that the file always ends with the last language set in memory.
    std::mutex writeMutex_;

    zorvane::pluginConfig::StoredConfiguration storedConfiguration;
    std::shared_ptr<const std::vector<GS::UniString>> serviceAddresses_;
    std::optional<GS::UniString> languageCode;
    GS::UniString versionTag;
    // Set once at construction when the settings file was there but unreadable; it is then left alone.
    bool settingsFileKept_ = false;

    static SingletonHolder<ConfigurationService> holder;
};

} // namespace zorvane::services
