/*
 * Checks how LanguageConfiguration and StoredConfiguration are read from JSON by FromJsonString
 * and written back by ToJsonString. Each test feeds text in and compares the written string. So
 * one expectation pins several things at once: keys matched in other letter case, keys and wrongly
 * typed values that are dropped, the fixed order keys are written in, and whether unset members
 * are skipped or written as null. The last test checks that copying and assigning a
 * StoredConfiguration give independent models.
 */
#include "models/PluginConfig.hpp"

#include "json/JsonFunctions.hpp"

#include <gtest/gtest.h>

using zorvane::json::FromJsonString;
using zorvane::json::ToJsonString;
using zorvane::pluginConfig::LanguageConfiguration;
using zorvane::pluginConfig::StoredConfiguration;

namespace {

// Returns the model as a UTF-8 std::string so EXPECT_EQ can compare it with a literal; skipUnset
// defaults to true, which leaves unset members out of the text.
template <typename T>
std::string Json(const T& model, bool skipUnset = true) {
    return ToJsonString(model, skipUnset).ToCStr(GS::CC_UTF8);
}

// Every language key, in reverse mapping order and partly in other letter case; each value names its key.
const char* FullLanguage = R"({
  "dlg_about_button_close": "about-close", "DLG_ABOUT_title": "about-title", "DLG_COMPLETE_Title": "",
  "DLG_UPDATE_NORESULT_Title": "nr-title", "DLG_UPDATE_NORESULT_Msg": "nr-msg", "DLG_UPDATE_NORESULT_Close": "nr-close",
  "DLG_UPDATE_BUTTON": "u-button", "DLG_UPDATE_mailto": "u-mailto", "DLG_UPDATE_prompt": "line 1\nline 2",
  "DLG_UPDATE_title": "u-title", "DLG_CONSENT_gdprUrl": "https://www.veltrano.example/p",
  "DLG_CONSENT_linkText": "<<link>>", "DLG_CONSENT_prompt": "a\r\nb\r\n \r\nc", "DLG_CONSENT_BUTTON_reject": "no",
  "DLG_CONSENT_BUTTON_accept": "yes", "DLG_CONSENT_title": "c-title", "DLG_IMPORT_PROMPT": "i-prompt",
  "DLG_IMPORT_WARNING_InvalidImportUrl": "i-warn", "DLG_IMPORT_BUTTON_cancel": "i-cancel",
  "DLG_IMPORT_BUTTON_import": "i-import", "DLG_IMPORT_title": "i-title", "MENU_consent": "m-consent",
  "MENU_update": "m-update", "MENU_about": "m-about", "MENU_configuratie": "m-config", "MENU_services": "m-services",
  "MENU_import": "m-import", "MENU_download_textures": "m-download", "projectDataUrl": "pd", "updatesUrl": "up",
  "downloadUrl": "dl", "servicesUrl": "sv", "textureUrl": "tx", "Language": "Nederlands", "country": "Belgi\u00eb",
  "CODE": "nl-BE", "Unknown": "dropped"
})";

const char* FullLanguageOut =
    R"({"code":"nl-BE","country":"Belgi)" "\xC3\xAB" R"(","language":"Nederlands","textureUrl":"tx",)"
    R"("servicesUrl":"sv","downloadUrl":"dl","updatesUrl":"up","projectDataUrl":"pd",)"
    R"("MENU_download_textures":"m-download","MENU_import":"m-import","MENU_services":"m-services",)"
    R"("MENU_configuratie":"m-config","MENU_about":"m-about","MENU_update":"m-update","MENU_consent":"m-consent",)"
    R"("DLG_IMPORT_title":"i-title","DLG_IMPORT_BUTTON_import":"i-import","DLG_IMPORT_BUTTON_cancel":"i-cancel",)"
    R"("DLG_IMPORT_WARNING_InvalidImportUrl":"i-warn","DLG_IMPORT_PROMPT":"i-prompt","DLG_CONSENT_title":"c-title",)"
    R"("DLG_CONSENT_BUTTON_accept":"yes","DLG_CONSENT_BUTTON_reject":"no","DLG_CONSENT_prompt":"a\r\nb\r\n \r\nc",)"
    R"("DLG_CONSENT_linkText":"<<link>>","DLG_CONSENT_gdprUrl":"https://www.veltrano.example/p",)"
    R"("DLG_UPDATE_title":"u-title","DLG_UPDATE_prompt":"line 1\nline 2","DLG_UPDATE_mailto":"u-mailto",)"
    R"("DLG_UPDATE_BUTTON":"u-button","DLG_UPDATE_NORESULT_Close":"nr-close","DLG_UPDATE_NORESULT_Msg":"nr-msg",)"
    R"("DLG_UPDATE_NORESULT_Title":"nr-title","DLG_COMPLETE_Title":"","DLG_ABOUT_title":"about-title",)"
    R"("DLG_ABOUT_BUTTON_close":"about-close"})";

} // namespace

// 37 keys go in and 36 come out, because "Unknown" matches no member.
TEST(LanguageConfiguration, WritesAll36KeysInMappingOrder) {
    const auto language = FromJsonString<LanguageConfiguration>(FullLanguage);
    EXPECT_EQ(Json(language), FullLanguageOut);
    // "België" has 6 characters, so the escape became a single character; its UTF-8 form would be
    // 7 bytes.
    EXPECT_EQ(language.country.value->GetLength(), 6u);
    // An empty text is a set value, not a missing one.
    EXPECT_TRUE(language.DLG_COMPLETE_Title.value.has_value());
}

// The input scatters the settings in other letter case and order; the output puts language,
// minport, maxport, relayUrl and websocketUrl first and languages last, whatever order they were
// read in.
TEST(StoredConfiguration, WritesSettingsFirstAndLanguagesLast) {
    // "Languages" holds a string and fills nothing. The array holds FullLanguage, a short entry
    // whose "menu_about" matches MENU_about, and a null that adds no entry. "extra" matches no
    // member.
    const std::string document = std::string(R"({"Languages": "ignored: wrong case for an array",
        "languages": [)") + FullLanguage + R"(, {"code": "en", "MENU_update": "u", "menu_about": "a"}, null],
        "websocketUrl": "relay.veltrano.example", "RELAYURL": "https://relay.veltrano.example/VLTRelay/",
        "MaxPort": 3600, "MINPORT": 3500, "language": "nl-BE", "extra": [1, 2]})";
    // The short entry writes MENU_about before MENU_update, the mapping order, though it was read
    // the other way round.
    EXPECT_EQ(Json(FromJsonString<StoredConfiguration>(document.c_str())),
              std::string(R"({"language":"nl-BE","minport":3500,"maxport":3600,)"
                          R"("relayUrl":"https://relay.veltrano.example/VLTRelay/",)"
                          R"("websocketUrl":"relay.veltrano.example","languages":[)") +
                  FullLanguageOut + R"(,{"code":"en","MENU_about":"a","MENU_update":"u"}]})");
}

// Each case pins one input. An empty languages array is left out as unset, and an object where the
// array belongs fills nothing. Arrays under "languages" and "LANGUAGES" are joined in document
// order. Nulls and wrongly typed values leave members unset, while -1 and the largest 32-bit int
// pass through. A top-level array, or text that is not JSON, gives an empty model.
TEST(StoredConfiguration, KeysAndValuesThatFillNothing) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {R"({"language":"fr-FR","languages":[]})", R"({"language":"fr-FR"})"},
        {R"({"Languages":[{"code":"en"}]})", "{}"},
        {R"({"languages":{"code":"en"}})", "{}"},
        {R"({"languages":[{"code":"en"}],"LANGUAGES":[{"code":"de-DE"}]})",
         R"({"languages":[{"code":"en"},{"code":"de-DE"}]})"},
        {R"({"language":null,"minport":null,"relayUrl":7})", "{}"},
        {R"({"minport":-1,"maxport":2147483647})", R"({"minport":-1,"maxport":2147483647})"},
        {R"(["language","nl-BE"])", "{}"},
        {"not json", "{}"},
    };
    // The input is streamed after a failing expectation so the case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(Json(FromJsonString<StoredConfiguration>(c.input)), c.output) << c.input;
}

// Reads a second document into a model already filled: the null for language clears it, while
// minport keeps 1 and languages keeps its entry.
TEST(StoredConfiguration, NullsOverAReadDocumentAndUnsetValuesWrittenAsNull) {
    auto settings = FromJsonString<StoredConfiguration>(R"({"language":"en","minport":1,"languages":[{"code":"en"}]})");
    rapidjson::Document overlay;
    overlay.Parse(R"({"language":null,"minport":null,"languages":null})");
    settings.FromJson(overlay);
    EXPECT_EQ(Json(settings), R"({"minport":1,"languages":[{"code":"en"}]})");

    // With skipUnset false, every scalar member of an unread model is written as null and the
    // empty languages list as [].
    StoredConfiguration empty;
    EXPECT_EQ(Json(empty, false),
              R"({"language":null,"minport":null,"maxport":null,"relayUrl":null,"websocketUrl":null,"languages":[]})");
}

// A copy must share no values or list entries with its source, both after copy construction and
// after assignment.
TEST(StoredConfiguration, CopiesAreIndependent) {
    auto original = FromJsonString<StoredConfiguration>(R"({"language":"en","languages":[{"code":"en"}]})");
    StoredConfiguration copy = original;
    copy.language.Set("de-DE");
    copy.languages.items[0].code.Set("de-DE");
    EXPECT_EQ(Json(original), R"({"language":"en","languages":[{"code":"en"}]})");
    EXPECT_EQ(Json(copy), R"({"language":"de-DE","languages":[{"code":"de-DE"}]})");
    // Copy assignment goes the other way; afterwards both models write the same text.
    original = copy;
    EXPECT_EQ(Json(original), Json(copy));
    // The list's key is still "languages" after assignment, so the member keeps writing under its
    // own name.
    EXPECT_STREQ(original.languages.key, "languages");
}
