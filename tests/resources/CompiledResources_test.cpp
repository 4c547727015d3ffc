/*
 * Checks the resources compiled into the add-on's module as the host's resource calls return them.
 * String lists are read one item at a time, and whole resources and icons are read as raw bytes.
 * Each language's JSON text is parsed into its members in document order, then turned into a map
 * for lookups by key. The tests cover the menu and prompt lists, the default settings, the dialog
 * and identifier bytes, the layout and key order of every language text, each language's names and
 * addresses, which texts are shared and which are its own, and the PNG headers of the menu and
 * module icons. The helpers keep no state between tests.
 */
#include "Resources.hpp"
#include "testing/LanguageConfigurationKeys.hpp"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// Reads item `index` of string list `list` from this module as UTF-8. A failed read is recorded as
// a test failure tagged with list and index, and whatever `text` holds is still returned, so the
// test goes on.
std::string Item(Int32 list, Int32 index) {
    GS::UniString text;
    EXPECT_TRUE(RSGetIndString_ParamAdapter(&text, list, index, HostResourceModule(), 0, __FILE__, __LINE__))
        << list << "/" << index;
    return text.ToCStr(GS::CC_UTF8);
}

// Copies a whole resource into a string sized by the handle, not by a terminator, so zero bytes
// inside it survive. When the resource can't be loaded it returns "<missing>", so an equality
// check fails with a readable value instead of dereferencing null.
std::string Whole(UInt32 type, Int32 id) {
    GSHandle handle = RSLoadResource(type, HostResourceModule(), id);
    if (handle == nullptr)
        return "<missing>";
    std::string bytes(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)));
    // Freed only after the bytes have been copied out; the returned string owns its own copy.
    BMKillHandle(&handle);
    return bytes;
}

// The keys every language text must hold, in the order the texts must list them. Both the
// key-order test and the shared-text test walk this list.
const std::vector<std::string>& LanguageKeys = zvtest::languageConfigurationKeys;

// Keys whose values differ between languages that share their texts.
const std::vector<std::string> OwnKeys = {"code",       "country",        "language",
                                          "textureUrl", "servicesUrl",    "downloadUrl",
                                          "updatesUrl", "projectDataUrl", "DLG_CONSENT_gdprUrl"};

using Language = std::vector<std::pair<std::string, std::string>>; // members in document order

// Parses item 1 of a language list as a JSON object and returns its string members in order. A
// parse error or a non-object adds one failure and returns an empty list. A member whose value
// isn't a string is reported and left out, so a later at() on that key throws and fails the test.
Language ParseLanguage(Int32 list) {
    const std::string text = Item(list, 1);
    rapidjson::Document document;
    document.Parse(text.c_str());
    Language members;
    if (document.HasParseError() || !document.IsObject()) {
        ADD_FAILURE() << list << " is not a JSON object";
        return members;
    }
    // Through a const view: the mutable iterators' comparison is ambiguous in C++20.
    const rapidjson::Document& parsed = document;
    // Iterating the object keeps document order, which the key-order test relies on.
    for (const auto& member : parsed.GetObject()) {
        EXPECT_TRUE(member.value.IsString()) << list << " " << member.name.GetString();
        if (member.value.IsString())
            members.emplace_back(member.name.GetString(),
                                 std::string(member.value.GetString(), member.value.GetStringLength()));
    }
    return members;
}

// Turns the member list into a map for lookup by key. If a key appears twice, the first member
// wins, because the range constructor doesn't replace keys it already holds.
std::map<std::string, std::string> AsMap(const Language& language) {
    return std::map<std::string, std::string>(language.begin(), language.end());
}

// One expected language: its string list, its code, country and language values, the paths
// appended to the site's host for its texture, services and privacy addresses, and the list whose
// texts it must match.
struct LanguageRow {
    Int32 list;
    const char* code;
    const char* country; // UTF-8
    const char* language;
    const char* texturePath;
    const char* servicesPath;
    const char* privacyPath;
    Int32 sharesTextsWith; // 0: texts of its own
};

// Seven rows for lists 32513 to 32519. Rows 32514, 32516 and 32518 share their texts with 32513,
// 32515 and 32517. Non-ASCII letters are written as UTF-8 byte escapes. The literals are split
// after an escape such as \xA7, because the letters that follow ("ais") are hex digits and would
// otherwise be read as part of the escape.
const LanguageRow Languages[] = {
    {32513, "nl-BE", "Belgi\xC3\xAB", "Nederlands", "/nl-be/textuurgenerator/gevelstenen",
     "/nl-be/kies-een-duurzaam-alternatief-voor-uw-project", "/nl/plugin/privacyverklaring", 0},
    {32514, "nl-NL", "Nederland", "Nederlands", "/nl-nl/texture-generator/gevelstenen",
     "/nl-nl/kies-een-duurzaam-alternatief-voor-uw-project", "/nl/plugin/privacyverklaring", 32513},
    {32515, "fr-FR", "France",
     "Fran\xC3\xA7"
     "ais",
     "/fr-fr/generateur-de-texture/briques-de-parement",
     "/fr-fr/choisissez-une-alternative-durable-pour-votre-projet", "/fr/plugin/privacy", 0},
    {32516, "fr-BE", "Belgique",
     "Fran\xC3\xA7"
     "ais",
     "/fr-be/generateur-de-texture/briques-de-parement",
     "/fr-be/choisissez-une-alternative-durable-pour-votre-projet", "/fr/plugin/privacy", 32515},
    {32517, "en", "Other", "English", "/en/texture-generator/bricks",
     "/en/choose-sustainable-alternative-your-project", "/en/privacy-policy", 0},
    {32518, "en-UK", "United Kingdom", "English", "/en-uk/texture-generator/facing-bricks",
     "/en-uk/choose-sustainable-alternative-your-project", "/en-uk/privacy-policy", 32517},
    {32519, "de-DE", "Deutschland", "Deutsch", "/de-de/texturgenerator/verblender",
     "/de-de/wahlen-sie-eine-nachhaltige-alternative-fur-ihr-projekt", "/de-de/datenschutzerklarung", 0},
};

// Because rfind starts at position 0, it can only match at the very start and never scans the rest
// of the text. An empty prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Splits at every occurrence of `separator` and keeps empty pieces, so n separators give n+1
// parts. For example, "a\n\nb" split at "\n" gives "a", "" and "b", and text without the separator
// comes back as one part. The separator must not be empty: find would keep returning `from` and
// the loop would never advance.
std::vector<std::string> SplitAt(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

} // namespace

// Repeated calls to HostResourceModule must return the same valid module, and the host's lookup of
// the add-on by name must find that same module.
TEST(CompiledResources, TheModuleFindsItsOwnResourcesAndTheHostFindsThemByName) {
    const GSResModule own = HostResourceModule();
    EXPECT_NE(own, InvalidResModule);
    EXPECT_EQ(HostResourceModule(), own);
    EXPECT_EQ(RSFindModule("VeltranoAddOn"), own);
}

// Each list holds exactly two items. For 32000 they are the name and version; for the others, the
// add-on's name and a menu text. There is no item 3. In menu texts, the number after the last '^'
// is the icon id that the icon test reads.
TEST(CompiledResources, NameVersionMenusAndPrompts) {
    struct Case {
        Int32 list;
        const char* first;
        const char* second;
    } cases[] = {
        {32000, "Veltrano", "v2.2.2"},
        {32501, "Veltrano", "Textures^ES^EE^EI^ED^EW^E3^EL^10006"},
        {32502, "Veltrano", "Import Textures^ES^EE^EI^ED^EW^E3^EL^10007"},
        {32503, "Veltrano", "Services^ES^EE^EI^ED^EW^E3^EL^10009"},
        {32504, "Veltrano", "Taal/Land^ES^EE^EI^ED^EW^E3^EL^10010"},
        {32505, "Veltrano", "Update^ES^EE^EI^ED^EW^E3^EL^10008"},
        {32512, "Veltrano", "Consent^ES^EE^EI^ED^EW^E3^EL^10005"},
        {32527, "Veltrano", "Textures"},
        {32528, "Veltrano", "ImportTexture"},
        {32529, "Veltrano", "Services"},
        {32530, "Veltrano", "Taal/Land"},
        {32531, "Veltrano", "Update"},
        {32533, "Veltrano", "Consent"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Item(c.list, 1), c.first) << c.list;
        EXPECT_EQ(Item(c.list, 2), c.second) << c.list;
        GS::UniString none;
        // Read directly rather than through Item, because Item would record this expected failure
        // as a test failure.
        EXPECT_FALSE(RSGetIndString_ParamAdapter(&none, c.list, 3, HostResourceModule())) << c.list;
    }
}

// Compared byte for byte, indentation and line breaks included, so any reformatting of the
// settings text fails the test.
TEST(CompiledResources, DefaultSettingsText) {
    EXPECT_EQ(Item(resources::DefaultSettings, 1), R"({
    "language": "nl-BE",
    "minport": 3500,
    "maxport": 3600,
    "relayUrl": "https://relay.veltrano.example/VLTRelay/",
    "websocketUrl": "relay.veltrano.example",
    "languages": []
})");
}

// The two layouts differ only in their first eight bytes; everything from the name onward is the
// shared `common` tail.
TEST(CompiledResources, BrowserDialogAndPaletteLayouts) {
    // int32 length, type, flags, left, top, width, height, "Search\0", item count, item number, item type,
    // third item field, item left, top, width, height; all little-endian.
    const std::string common =
        std::string("\x14\x00\x14\x00\xE2\x04\x20\x03", 8) + std::string("Search\0", 7) +
        std::string("\x01\x00\x01\x00\x19\x00\x00\x00\x02\x00\x02\x00\xDE\x04\x16\x03", 16);
    // Compares the whole resource, so any change in field order, padding or size shows up here.
    EXPECT_EQ(Whole(RSDialogType, resources::BrowserDialogResource),
              std::string("\x23\x00\x00\x00\x04\x00\x03\x00", 8) + common);
    EXPECT_EQ(Whole(RSDialogType, resources::BrowserPaletteResource),
              std::string("\x23\x00\x00\x00\x10\x00\x07\x00", 8) + common);
}

TEST(CompiledResources, AddOnIdentifierIsALengthAndTwoIds) {
    // 8, then the developer id 'VLTR' and the local id 'TXTR'.
    EXPECT_EQ(Whole(RSIdentifierType, resources::AddOnIdentifierResource),
              std::string("\x08\x00\x00\x00\x52\x54\x4C\x56\x52\x54\x58\x54", 12));
}

// Runs over every default language list. The check on every byte makes these texts printable ASCII
// plus newlines, so letters outside ASCII must be written as JSON escapes. The ASSERT stops the
// test at the first bad byte.
TEST(CompiledResources, LanguageTextsAreIndentedAsciiWithAll36KeysInMappingOrder) {
    for (Int32 list = resources::FirstDefaultLanguage;
         list < resources::FirstDefaultLanguage + resources::DefaultLanguageCount; ++list) {
        const std::string text = Item(list, 1);
        for (unsigned char ch : text)
            ASSERT_TRUE(ch < 0x80 && (ch >= 0x20 || ch == '\n')) << list << " holds byte " << int(ch);
        const auto lines = SplitAt(text, "\n");
        // 38 lines: the opening and closing braces plus one line per key, 36 keys in all. A
        // newline after the final "}" would add an empty last part and fail this check.
        ASSERT_EQ(lines.size(), 38u) << list;
        EXPECT_EQ(lines.front(), "{");
        EXPECT_EQ(lines.back(), "}");
        // Every inner line starts with exactly four spaces and then the key's opening quote:
        // character 4 must be the quote and character 5 must not be a space.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(StartsWith(lines[i], "    \"") && lines[i][4] == '"' && lines[i][5] != ' ')
                << list << ": " << lines[i];

        std::vector<std::string> keys;
        // The keys come back in document order, so comparing them with the full list checks both
        // their order and that none is missing or extra.
        for (const auto& [key, value] : ParseLanguage(list))
            keys.push_back(key);
        EXPECT_EQ(keys, LanguageKeys) << list;
    }
}

// For each row, the code, country and language must match. The texture address is the host, the
// row's path and a query ending in a guid. The services and privacy addresses are the host plus
// the row's paths. The download, updates and project-data addresses are the same for every
// language.
TEST(CompiledResources, LanguageNamesAndAddressesUseOurReservedHosts) {
    for (const auto& row : Languages) {
        const auto values = AsMap(ParseLanguage(row.list));
        EXPECT_EQ(values.at("code"), row.code);
        EXPECT_EQ(values.at("country"), row.country);
        EXPECT_EQ(values.at("language"), row.language);

        const std::string texture = values.at("textureUrl");
        const std::string prefix =
            std::string("https://www.veltrano.example") + row.texturePath + "?start=1&guid=";
        // This is an ASSERT because the substr below assumes the prefix is present.
        ASSERT_TRUE(StartsWith(texture, prefix)) << texture;
        const std::string guid = texture.substr(prefix.size());
        // The guid is whatever follows the prefix: exactly 32 characters, all lowercase hex
        // digits.
        EXPECT_EQ(guid.size(), 32u) << texture;
        EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos) << texture;

        EXPECT_EQ(values.at("servicesUrl"), std::string("https://www.veltrano.example") + row.servicesPath);
        EXPECT_EQ(values.at("DLG_CONSENT_gdprUrl"),
                  std::string("https://www.veltrano.example") + row.privacyPath);
        EXPECT_EQ(values.at("downloadUrl"), "https://textures.veltrano.example/api/textures/update/");
        EXPECT_EQ(values.at("updatesUrl"), "https://textures.veltrano.example/api/textures/validate");
        EXPECT_EQ(values.at("projectDataUrl"), "https://textures.veltrano.example/api/projectdata");
    }
}

TEST(CompiledResources, DutchAndEnglishTexts) {
    struct Text {
        const char* key;
        const char* dutch;
        const char* english;
    } texts[] = {
        {"MENU_download_textures", "Maak een textuur", "Create a texture"},
        {"MENU_import", "Importeer een textuur", "Import a texture"},
        {"MENU_services", "Duurzame alternatieven en prijsinfo", "Sustainable alternatives and prices"},
        {"MENU_configuratie", "Instellingen", "Settings"},
        {"MENU_about", "Plugin informatie", "Plugin information"},
        {"MENU_update", "Valideer uw texturen", "Validate your textures"},
        {"MENU_consent", "Toestemming data delen", "Consent to data sharing"},
        {"DLG_IMPORT_title", "Importeer een textuur", "Import a texture"},
        {"DLG_IMPORT_BUTTON_import", "Textuur importeren", "Importing texture"},
        {"DLG_IMPORT_BUTTON_cancel", "Annuleren", "Cancel"},
        {"DLG_IMPORT_WARNING_InvalidImportUrl", "Gelieve een Veltrano textuur url in te kopi\xC3\xABren",
         "Please copy in a Veltrano texture url"},
        {"DLG_IMPORT_PROMPT", "Specificeer textuur download url", "Specify texture download url"},
        {"DLG_CONSENT_title", "Data delen", "Sharing data"},
        {"DLG_CONSENT_BUTTON_accept", "Accepteer", "Accept"},
        {"DLG_CONSENT_BUTTON_reject", "Weiger", "Refuse"},
        {"DLG_CONSENT_linkText", "<<Klik hier voor het raadplegen van Veltrano privacy policy>>",
         "<<Click here to read the Veltrano privacy policy>>"},
        {"DLG_UPDATE_title", "Texturen controleren", "Checking textures"},
        {"DLG_UPDATE_prompt",
         "Volgende bouwmaterialen zijn niet langer voorhanden\nGelieve veltrano te contacteren\n"
         "plugin@veltrano.example",
         "The following construction materials are no longer available\nPlease contact Veltrano\n"
         "plugin@veltrano.example"},
        {"DLG_UPDATE_mailto", "Contacteren", "Contact"},
        {"DLG_UPDATE_BUTTON", "Sluiten", "Close"},
        {"DLG_UPDATE_NORESULT_Close", "Sluiten", "Close"},
        {"DLG_UPDATE_NORESULT_Msg", "Alle texturen zijn gevalideerd", "All textures have been validated"},
        {"DLG_UPDATE_NORESULT_Title", "Validatie", "Validation"},
        {"DLG_COMPLETE_Title", "", ""},
        {"DLG_ABOUT_title", "Info", "Info"},
        {"DLG_ABOUT_BUTTON_close", "Sluiten", "Close"},
    };
    // Lists 32513 and 32517 are the Dutch and English rows that have texts of their own.
    const auto dutch = AsMap(ParseLanguage(32513));
    const auto english = AsMap(ParseLanguage(32517));
    for (const auto& text : texts) {
        EXPECT_EQ(dutch.at(text.key), text.dutch) << text.key;
        EXPECT_EQ(english.at(text.key), text.english) << text.key;
    }
}

TEST(CompiledResources, SharedTextsFrenchAndGermanTextsAndTheirShapes) {
    for (const auto& row : Languages) {
        const auto values = AsMap(ParseLanguage(row.list));
        // A row that shares texts must equal its partner on every key outside OwnKeys. Keys in
        // OwnKeys are skipped because they differ from one language to the next.
        if (row.sharesTextsWith != 0) {
            const auto shared = AsMap(ParseLanguage(row.sharesTextsWith));
            for (const auto& key : LanguageKeys) {
                if (std::find(OwnKeys.begin(), OwnKeys.end(), key) == OwnKeys.end()) {
                    EXPECT_EQ(values.at(key), shared.at(key)) << row.code << " " << key;
                }
            }
        }
        // Every value must be non-empty except DLG_COMPLETE_Title, which must be empty in every
        // language.
        for (const auto& key : LanguageKeys)
            EXPECT_EQ(values.at(key).empty(), key == "DLG_COMPLETE_Title") << row.code << " " << key;

        // Three paragraphs; a line with one blank stands before the last.
        const auto paragraphs = SplitAt(values.at("DLG_CONSENT_prompt"), "\r\n");
        // This is an ASSERT because the indexes below need all four parts.
        ASSERT_EQ(paragraphs.size(), 4u) << row.code;
        EXPECT_EQ(paragraphs[2], " ") << row.code;
        // Sizes are in UTF-8 bytes. Requiring more than 60 catches an empty or cut-off paragraph.
        for (std::size_t i : {0u, 1u, 3u})
            EXPECT_GT(paragraphs[i].size(), 60u) << row.code << " paragraph " << i;

        // Split at "\n", the update prompt must give three lines, with the contact address alone
        // on the last.
        const auto lines = SplitAt(values.at("DLG_UPDATE_prompt"), "\n");
        ASSERT_EQ(lines.size(), 3u) << row.code;
        EXPECT_EQ(lines[2], "plugin@veltrano.example") << row.code;
    }

    // French and German have texts of their own: none of their menu and window texts is the Dutch or English
    // one, and the letters outside ASCII came through the escapes.
    const auto dutch = AsMap(ParseLanguage(32513));
    const auto english = AsMap(ParseLanguage(32517));
    // Lists 32515 and 32519 are the French and German rows that have texts of their own.
    const auto french = AsMap(ParseLanguage(32515));
    const auto german = AsMap(ParseLanguage(32519));
    for (const char* key : {"MENU_download_textures", "MENU_import", "MENU_services", "MENU_configuratie",
                            "MENU_update", "MENU_consent", "DLG_IMPORT_title", "DLG_CONSENT_title",
                            "DLG_CONSENT_prompt", "DLG_UPDATE_title", "DLG_UPDATE_prompt"}) {
        for (const auto* own : {&french, &german}) {
            EXPECT_NE(own->at(key), dutch.at(key)) << key;
            EXPECT_NE(own->at(key), english.at(key)) << key;
        }
        // French and German must also differ from each other, not only from Dutch and English.
        EXPECT_NE(french.at(key), german.at(key)) << key;
    }
    // Compared as UTF-8 bytes, so the resource's JSON escapes must decode to exactly these
    // letters.
    EXPECT_EQ(french.at("MENU_configuratie"), "Param\xC3\xA8tres");
    EXPECT_EQ(german.at("DLG_UPDATE_BUTTON"), "Schlie\xC3\x9F"
                                              "en");
}

namespace {

// Width, height, bit depth and colour type from a PNG's header; nothing when the bytes are no PNG.
struct PngHeader {
    UInt32 width = 0;
    UInt32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
};

// Requires at least 33 bytes: the 8-byte signature, the 4-byte chunk length, "IHDR" at offset 12,
// its 13 data bytes from offset 16 and a 4-byte CRC. Width is at 16, height at 20, bit depth at 24
// and colour type at 25.
std::optional<PngHeader> ReadPngHeader(const std::string& bytes) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    if (bytes.size() < 33 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return std::nullopt;
    // Builds a big-endian 32-bit value through unsigned char so bytes above 0x7F don't
    // sign-extend. For example, the bytes 00 00 00 10 give 16.
    const auto u32 = [&](std::size_t at) {
        return (UInt32(static_cast<unsigned char>(bytes[at])) << 24) |
               (UInt32(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (UInt32(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               UInt32(static_cast<unsigned char>(bytes[at + 3]));
    };
    return PngHeader{u32(16), u32(20), static_cast<unsigned char>(bytes[24]),
                     static_cast<unsigned char>(bytes[25])};
}

// Loads one size of an icon resource and copies its bytes as Whole does. It returns an empty
// string when that size is absent, so ReadPngHeader then yields nothing.
std::string Icon(Int32 id, Int32 size) {
    GSHandle handle = RSLoadResourceItem(RSIconType, HostResourceModule(), id, size);
    if (handle == nullptr)
        return {};
    std::string bytes(*handle, static_cast<std::size_t>(BMGetHandleSize(handle)));
    BMKillHandle(&handle);
    return bytes;
}

} // namespace

TEST(CompiledResources, EveryMenuTextNamesAnIconOf16PixelsWithAlpha) {
    for (Int32 menu : {32501, 32502, 32503, 32504, 32505, 32512}) {
        const std::string text = Item(menu, 2);
        const auto hat = text.rfind('^');
        ASSERT_NE(hat, std::string::npos) << menu;
        // stoi reads the leading digits of what follows the last '^'. It throws when there are
        // none, which fails the test.
        const Int32 iconNumber = std::stoi(text.substr(hat + 1));
        const auto header = ReadPngHeader(Icon(iconNumber, 16));
        ASSERT_TRUE(header.has_value()) << "menu " << menu << " names icon " << iconNumber;
        EXPECT_EQ(header->width, 16u);
        EXPECT_EQ(header->height, 16u);
        EXPECT_EQ(header->bitDepth, 8);
        EXPECT_EQ(header->colourType, 6) << "RGBA";
    }
}

// Icon 1 must exist in each of these eight sizes as a square PNG with alpha. 24 is not among them,
// and asking for it must return nothing.
TEST(CompiledResources, ModuleIconInEverySize) {
    for (Int32 size : {512, 256, 128, 96, 64, 48, 32, 16}) {
        const auto header = ReadPngHeader(Icon(1, size));
        ASSERT_TRUE(header.has_value()) << size;
        EXPECT_EQ(header->width, static_cast<UInt32>(size));
        EXPECT_EQ(header->height, static_cast<UInt32>(size));
        EXPECT_EQ(header->colourType, 6);
    }
    EXPECT_TRUE(Icon(1, 24).empty());
}
