#pragma once

#include "json/ArrayProperty.hpp"
#include "json/BaseObject.hpp"
#include "json/ModelCost.hpp"
#include "json/Property.hpp"

#include <vector>

// The add-on's settings: the content of the settings file and the language configurations it lists.
namespace zorvane::pluginConfig {

using zorvane::json::JsonAllocator;
using zorvane::json::JsonValue;

// One language: its service addresses and its user-interface texts. The members stand in the order the
// settings file carries them, which is neither alphabetical nor grouped by prefix.
class LanguageConfiguration final : public zorvane::json::BaseObject {
public:
    using Text = zorvane::json::Property<GS::UniString>;

    Text code{"code"};
    Text country{"country"};
    Text language{"language"};
    Text textureUrl{"textureUrl"};
    Text servicesUrl{"servicesUrl"};
    Text downloadUrl{"downloadUrl"};
    Text updatesUrl{"updatesUrl"};
    Text projectDataUrl{"projectDataUrl"};
    Text MENU_download_textures{"MENU_download_textures"};
    Text MENU_import{"MENU_import"};
    Text MENU_services{"MENU_services"};
    Text MENU_configuratie{"MENU_configuratie"};
    Text MENU_about{"MENU_about"};
    Text MENU_update{"MENU_update"};
    Text MENU_consent{"MENU_consent"};
    Text DLG_IMPORT_title{"DLG_IMPORT_title"};
    Text DLG_IMPORT_BUTTON_import{"DLG_IMPORT_BUTTON_import"};
    Text DLG_IMPORT_BUTTON_cancel{"DLG_IMPORT_BUTTON_cancel"};
    Text DLG_IMPORT_WARNING_InvalidImportUrl{"DLG_IMPORT_WARNING_InvalidImportUrl"};
    Text DLG_IMPORT_PROMPT{"DLG_IMPORT_PROMPT"};
    Text DLG_CONSENT_title{"DLG_CONSENT_title"};
    Text DLG_CONSENT_BUTTON_accept{"DLG_CONSENT_BUTTON_accept"};
    Text DLG_CONSENT_BUTTON_reject{"DLG_CONSENT_BUTTON_reject"};
    Text DLG_CONSENT_prompt{"DLG_CONSENT_prompt"};
    Text DLG_CONSENT_linkText{"DLG_CONSENT_linkText"};
    Text DLG_CONSENT_gdprUrl{"DLG_CONSENT_gdprUrl"};
    Text DLG_UPDATE_title{"DLG_UPDATE_title"};
    Text DLG_UPDATE_prompt{"DLG_UPDATE_prompt"};
    Text DLG_UPDATE_mailto{"DLG_UPDATE_mailto"};
    Text DLG_UPDATE_BUTTON{"DLG_UPDATE_BUTTON"};
    Text DLG_UPDATE_NORESULT_Close{"DLG_UPDATE_NORESULT_Close"};
    Text DLG_UPDATE_NORESULT_Msg{"DLG_UPDATE_NORESULT_Msg"};
    Text DLG_UPDATE_NORESULT_Title{"DLG_UPDATE_NORESULT_Title"};
    Text DLG_COMPLETE_Title{"DLG_COMPLETE_Title"};
    Text DLG_ABOUT_title{"DLG_ABOUT_title"};
    Text DLG_ABOUT_BUTTON_close{"DLG_ABOUT_BUTTON_close"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The settings file: the chosen language, the relay's addresses and the language configurations.
// "minport" and "maxport" are kept and written back; nothing uses them.
class StoredConfiguration final : public zorvane::json::BaseObject {
public:
    using ArrayElements = zorvane::json::ElementModels<LanguageConfiguration>;

    zorvane::json::Property<GS::UniString> language{"language"};
    zorvane::json::Int32Property minport{"minport"};
    zorvane::json::Int32Property maxport{"maxport"};
    zorvane::json::Property<GS::UniString> relayUrl{"relayUrl"};
    zorvane::json::Property<GS::UniString> websocketUrl{"websocketUrl"};
    zorvane::json::ArrayProperty<LanguageConfiguration> languages{"languages"};

    void FromJson(const JsonValue& object) override;
    void ToJson(JsonValue& object, JsonAllocator& allocator, bool writeNulls) const override;
};

// The addresses of the maker's services that the settings name: the relay's and every language's service
// addresses (texture generator, services, download, updates, project data, privacy page), each once, in the
// order the settings hold them.
std::vector<GS::UniString> ServiceAddresses(const StoredConfiguration& settings);

} // namespace zorvane::pluginConfig
