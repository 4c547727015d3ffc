/*
 * Maps the settings file and its language configurations to JSON and back, and collects the
 * service addresses they name. LanguageConfiguration passes both directions through VisitLanguage,
 * which hands its members to a callback in the settings file's order. StoredConfiguration lists
 * its own members directly. ServiceAddresses takes the relay address first and then each
 * language's address fields, skipping unset values and repeats.
 */
#include "models/PluginConfig.hpp"

#include "json/ModelMapping.hpp"

#include <set>
#include <string>

using zorvane::json::ReadProperties;
using zorvane::json::WriteProperties;

namespace zorvane::pluginConfig {

// One list of the members in mapping order serves both directions, so reading and writing cannot drift apart.
template <typename Model, typename Visit>
static void VisitLanguage(Model& m, Visit visit) {
    // A member added to LanguageConfiguration must also be listed here, or it is neither read nor
    // written.
    visit(m.code, m.country, m.language, m.textureUrl, m.servicesUrl, m.downloadUrl, m.updatesUrl, m.projectDataUrl,
          m.MENU_download_textures, m.MENU_import, m.MENU_services, m.MENU_configuratie, m.MENU_about, m.MENU_update,
          m.MENU_consent, m.DLG_IMPORT_title, m.DLG_IMPORT_BUTTON_import, m.DLG_IMPORT_BUTTON_cancel,
          m.DLG_IMPORT_WARNING_InvalidImportUrl, m.DLG_IMPORT_PROMPT, m.DLG_CONSENT_title, m.DLG_CONSENT_BUTTON_accept,
          m.DLG_CONSENT_BUTTON_reject, m.DLG_CONSENT_prompt, m.DLG_CONSENT_linkText, m.DLG_CONSENT_gdprUrl,
          m.DLG_UPDATE_title, m.DLG_UPDATE_prompt, m.DLG_UPDATE_mailto, m.DLG_UPDATE_BUTTON,
          m.DLG_UPDATE_NORESULT_Close, m.DLG_UPDATE_NORESULT_Msg, m.DLG_UPDATE_NORESULT_Title, m.DLG_COMPLETE_Title,
          m.DLG_ABOUT_title, m.DLG_ABOUT_BUTTON_close);
}

void LanguageConfiguration::FromJson(const JsonValue& object) {
    // The generic lambda receives the members as a pack and expands it into ReadProperties. ToJson
    // does the same with const references.
    VisitLanguage(*this, [&](auto&... properties) { ReadProperties(object, properties...); });
}
void LanguageConfiguration::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    VisitLanguage(*this, [&](const auto&... properties) { WriteProperties(object, allocator, writeNulls, properties...); });
}

void StoredConfiguration::FromJson(const JsonValue& object) {
    ReadProperties(object, language, minport, maxport, relayUrl, websocketUrl, languages);
}
void StoredConfiguration::ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const {
    WriteProperties(object, allocator, writeNulls, language, minport, maxport, relayUrl, websocketUrl, languages);
}

std::vector<GS::UniString> ServiceAddresses(const StoredConfiguration& settings) {
    std::vector<GS::UniString> addresses;
    std::set<std::u32string> seen;
    const auto add = [&](const zorvane::json::Property<GS::UniString>& property) {
        // insert's second is false for an address already seen, so only its first occurrence is
        // kept, at its first position. The comparison is on exact characters, so two addresses
        // that differ only in letter case both stay.
        if (property.value && seen.insert(property.value->Chars()).second)
            addresses.push_back(*property.value);
    };
    // The relay is added first, so a language that names the same address does not add it again.
    add(settings.relayUrl);
    for (const LanguageConfiguration& language : settings.languages.items) {
        // The six address fields of each language are taken in this fixed order, one language
        // after another.
        for (const auto* address : {&language.textureUrl, &language.servicesUrl, &language.downloadUrl,
                                    &language.updatesUrl, &language.projectDataUrl, &language.DLG_CONSENT_gdprUrl})
            add(*address);
    }
    return addresses;
}

} // namespace zorvane::pluginConfig
