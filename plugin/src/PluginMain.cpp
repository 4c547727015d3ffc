#include "PluginMain.hpp"

#include "BrowserWindowTable.hpp"
#include "Srv_ConfigurationService.hpp"
#include "controllers/PaletteController.hpp"
#include "import/TextureImporter.hpp"
#include "network/RelayConnection.hpp"
#include "services/FileLocation.hpp"
#include "services/GsTimer.hpp"
#include "services/PostedCommandTexts.hpp"
#include "upkeep/BuildingMaterialService.hpp"
#include "upkeep/ClassificationService.hpp"
#include "upkeep/ProjectInfoService.hpp"

#include "HostInterface/HostOperations.hpp"
#include "Resources.hpp"

#include "GSRoot/DebugPrint.hpp"
#include "GSRoot/Exceptions.hpp"
#include "RS/ResourceModule.hpp"

#include <cstring>
#include <exception>
#include <functional>
#include <string>

namespace {

using zorvane::controllers::PaletteController;
using zorvane::pluginConfig::LanguageConfiguration;
using zorvane::services::ConfigurationService;
using zorvane::xdWebEngine::PaletteIdentifiers;

constexpr GSType DownloadUrlCommand = FourCharCode("ZV01");
constexpr GSType TriggerCommand = FourCharCode("ZV02");
constexpr Int32 CommandVersion = 1;
constexpr UInt32 WatchedProjectEvents = 0x80017;
constexpr GSErrCode RegistrationFailed = -7003;

enum MenuId : Int16 {
    TexturesMenu = 32501,
    ImportMenu = 32502,
    ServicesMenu = 32503,
    LanguageMenu = 32504,
    UpdateMenu = 32505,
    ConsentMenu = 32512,
};

// The last selection the selection handler took, as a copy of the host's record: the host frees its own
// record after the call.
std::optional<HostSelectionInfo> lastSelection;

// Runs a host callback's body; whatever it throws ends on the host's debug output instead of in the host,
// and the callback answers `failure`, the result its caller expects of it after a failure. An exception's
// own error code never becomes the answer: it means something to the add-on, not to the host.
GSErrCode Guarded(const char* what, GSErrCode failure, const std::function<GSErrCode()>& body) {
    try {
        return body();
    } catch (const GS::GSException& error) {
        DBPrintf("%s failed: %s (%d)\n", what, error.what(), static_cast<int>(error.GetErrorCode()));
    } catch (const std::exception& error) {
        DBPrintf("%s failed: %s\n", what, error.what());
    } catch (...) {
        DBPrintf("%s failed\n", what);
    }
    return failure;
}

bool HasConsent() {
    return veltrano::services::ProjectInfoService::GetInstance()->HasConsent();
}

std::optional<API_Guid> ShareProjectData(const char* trigger) {
    return veltrano::services::ProjectInfoService::GetInstance()->ShareProjectData(GS::UniString(trigger));
}

void RunSurfaceCheck() {
    veltrano::services::BuildingMaterialService::getInstance()->CheckSurfaces();
}

// Calls `onParameter` with the value of every parameter of the list whose name is `name` in any letter case.
// A list that cannot be counted is left alone; a parameter that cannot be read is skipped.
void ForEachNamedParameter(HostCommandParamList* params, const char* name,
                           const std::function<void(const HostCommandParam&)>& onParameter) {
    if (params == nullptr)
        return;
    Int32 count = 0;
    if (HostCommandParamsCount(params, &count) != NoError)
        return;
    const GS::UniString wanted(name, GS::CC_UTF8);
    for (Int32 index = 0; index < count; ++index) {
        HostCommandParam param{};
        param.index = index;
        if (HostCommandParamsAt(params, &param) != NoError)
            continue;
        const GS::UniString paramName(param.name, strnlen(param.name, sizeof param.name), GS::CC_UTF8);
        if (paramName.Compare(wanted, GS::CaseInsensitive) != GS::UniString::Equal)
            continue;
        onParameter(param);
    }
}

// Characters that would end or split the page address, which is put together without any escaping.
bool BreaksAddress(const GS::UniString& text) {
    for (char32_t ch : text.Chars()) {
        if (ch <= 0x20 || ch == 0x7F)
            return true;
        if (std::strchr("\"<>\\^`{|}#&", static_cast<int>(ch)) != nullptr && ch < 0x80)
            return true;
    }
    return false;
}

// The system-browser address: the language's page, the separator, the relay address with the app id, the
// version tag and, when known, the project id.
void OpenRelayPage(const std::optional<GS::UniString>& pageUrl, const char* separator, const API_Guid& appId,
                   const std::optional<API_Guid>& projectId) {
    const auto configuration = ConfigurationService::getInstance();
    const auto relayUrl = configuration->getRelayUrl();
    const GS::UniString versionTag = configuration->getVersionTag();
    // No language matches, or the settings lack the relay: there is no page to open.
    if (!pageUrl || !relayUrl)
        return;
    if (BreaksAddress(*relayUrl) || BreaksAddress(versionTag)) {
        DBPrintf("page not opened: the relay address or the version tag would break the address\n");
        return;
    }
    GS::UniString address = *pageUrl;
    address += GS::UniString(separator);
    address += *relayUrl;
    address += APIGuid2GSGuid(appId).ToUniString();
    address += GS::UniString("/?download");
    address += GS::UniString("&PluginVersion=");
    address += versionTag;
    if (projectId) {
        address += GS::UniString("&ProjectId=");
        address += APIGuid2GSGuid(*projectId).ToUniString();
    }
    const std::string text = address.ToCStr(GS::CC_System);
    OpenWithShell("Open", text.c_str());
}

} // namespace

// ---- Start-up ----

GSErrCode CheckEnvironment(HostEnvironment* environment) {
    return Guarded("CheckEnvironment", HostAddOnKind_Normal, [&] {
        if (environment == nullptr)
            return HostAddOnKind_Normal;
        GS::UniString name, description;
        RSGetIndString_ParamAdapter(&name, 32000, 1, HostResourceModule());
        RSGetIndString_ParamAdapter(&description, 32000, 2, HostResourceModule());
        const std::string nameText = name.ToCStr(GS::CC_System);
        const std::string descriptionText = description.ToCStr(GS::CC_System);
        std::strncpy(environment->addOnName, nameText.c_str(), sizeof environment->addOnName - 1);
        std::strncpy(environment->addOnDescription, descriptionText.c_str(),
                     sizeof environment->addOnDescription - 1);
        return HostAddOnKind_Normal;
    });
}

GSErrCode RegisterInterface() {
    return Guarded("RegisterInterface", RegistrationFailed, [] {
        HostMenuAdd(TexturesMenu, 32527, 0, 0);
        HostMenuAdd(ImportMenu, 32528, 0, 0);
        HostMenuAdd(ServicesMenu, 32529, 0, 0);
        HostMenuAdd(LanguageMenu, 32530, 0, 0);
        HostMenuAdd(UpdateMenu, 32531, 0, 0);
        if (HostMenuAdd(ConsentMenu, 32533, 0, 0) != NoError ||
            HostCommandDeclare(DownloadUrlCommand, CommandVersion) != NoError ||
            HostCommandDeclare(TriggerCommand, CommandVersion) != NoError) {
            DBPrintf("failed to register menu ");
            return RegistrationFailed;
        }
        return NoError;
    });
}

GSErrCode Initialize() {
    // Whatever throws here, the settings folder that cannot be made above all, ends the start with -7003.
    return Guarded("Initialize", RegistrationFailed, [] {
        // A host killed during an import leaves its temporary folder; the add-on's own are removed here.
        if (const int removed = RemoveTemporaryLeftovers(); removed > 0)
            DBPrintf("Removed %d temporary folder(s) that an ended import left behind\n", removed);
        const auto configuration = ConfigurationService::getInstance();

        for (Int16 menu : {TexturesMenu, ImportMenu, ServicesMenu, LanguageMenu, UpdateMenu, ConsentMenu})
            HostMenuSetHandler(menu, MenuCommandHandler);
        HostWatchSelection(SelectionChangeHandler);
        if (HostWatchProjectEvents(WatchedProjectEvents, ProjectEventHandler) != NoError) {
            DBPrintf("failed to register menu handler ");
            return RegistrationFailed;
        }
        GSErrCode result =
            HostCommandSetHandler(DownloadUrlCommand, CommandVersion, DownloadUrlCommandHandler);
        if (result == NoError)
            result = HostCommandSetHandler(TriggerCommand, CommandVersion, TriggerCommandHandler);

        zorvane::xdWebEngine::RegisterBrowserWindows(*PaletteController::getInstance());
        LocalizeMenus();
        SetMenuItemChecked(ConsentMenu, 1, HasConsent());
        HostKeepLoaded(true);
        return result;
    });
}

GSErrCode FreeData() {
    return Guarded("FreeData", NoError, [] {
        ReleaseRelayConnection();
        // The timer goes here too, not only with the module's statics: a tick posted between FreeData and
        // the unload would leave the host a command whose handler and completion are being unloaded.
        zorvane::services::GsTimer::releaseInstance();
        return NoError;
    });
}

// ---- Handlers ----

GSErrCode MenuCommandHandler(const HostMenuParams* params) {
    return Guarded("MenuCommandHandler", NoError, [&] {
        if (params == nullptr)
            return NoError;
        const auto controller = PaletteController::getInstance();
        switch (params->menuResId) {
        case ImportMenu:
            controller->Navigate(PaletteIdentifiers::Import, nullptr);
            controller->Show(PaletteIdentifiers::Import);
            return NoError;
        case ConsentMenu:
            controller->Navigate(PaletteIdentifiers::ShareData, nullptr);
            controller->Show(PaletteIdentifiers::ShareData);
            SetMenuItemChecked(ConsentMenu, 1, HasConsent());
            return NoError;
        case LanguageMenu:
            controller->Navigate(PaletteIdentifiers::Config, nullptr);
            controller->Show(PaletteIdentifiers::Config);
            LocalizeMenus();
            return NoError;
        case TexturesMenu: {
            const auto projectId = ShareProjectData("OnCtaCall");
            StartRelay([projectId](const API_Guid& appId) { OpenTextureGeneratorPage(appId, projectId); });
            break;
        }
        case ServicesMenu: {
            if (!HasConsent()) {
                controller->Navigate(PaletteIdentifiers::ShareData, nullptr);
                controller->Show(PaletteIdentifiers::ShareData);
            }
            if (!HasConsent())
                return NoError;
            SetMenuItemChecked(ConsentMenu, 1, HasConsent());
            const auto projectId = ShareProjectData("OnCtaCall");
            StartRelay([projectId](const API_Guid& appId) { OpenServicesPage(appId, projectId); });
            break;
        }
        case UpdateMenu:
            try {
                controller->Navigate(PaletteIdentifiers::Update, nullptr);
                controller->Show(PaletteIdentifiers::Update);
            } catch (...) {
                // The Update window is optional to the menu: a failure to open it is dropped.
            }
            break;
        default:
            break;
        }
        HostKeepLoaded(true);
        return NoError;
    });
}

GSErrCode ProjectEventHandler(UInt32 eventCode) {
    return Guarded("ProjectEventHandler", NoError, [&] {
        // The whole code is compared: a code with several bits set matches none of these.
        switch (eventCode) {
        case HostProjectEvent_New:
        case HostProjectEvent_NewAndReset:
        case HostProjectEvent_Open:
            ResetSurfaceCount();
            ResetClassificationService();
            SetMenuItemChecked(ConsentMenu, 1, HasConsent());
            ShareProjectData("OnLoad");
            break;
        case HostProjectEvent_Save:
            ShareProjectData("OnSave");
            break;
        case HostProjectEvent_SurfaceCheck:
            RunSurfaceCheck();
            break;
        default:
            break;
        }
        return NoError;
    });
}

GSErrCode SelectionChangeHandler(const HostSelectionInfo* selection) {
    return Guarded("SelectionChangeHandler", NoError, [&] {
        if (selection == nullptr)
            return NoError;
        if (selection->kind == 0 && !lastSelection)
            return NoError;
        if (lastSelection && lastSelection->kind == selection->kind && lastSelection->guid == selection->guid)
            return NoError;
        if (selection->kind == 0)
            lastSelection.reset();
        else
            lastSelection = *selection;
        RunSurfaceCheck();
        return NoError;
    });
}

GSErrCode DownloadUrlCommandHandler(HostCommandParamList* params) {
    return Guarded("DownloadUrlCommandHandler", NoError, [&] {
        ForEachNamedParameter(params, "DownloadUrl", [](const HostCommandParam& param) {
            if (param.value == nullptr)
                return;
            // Copied first: the text belongs to the poster and stays valid only while the command runs.
            const GS::UniString url(static_cast<const char*>(param.value), GS::CC_System);
            veltrano::services::TextureImporter::ImportFromUrl(url);
        });
        return NoError;
    });
}

GSErrCode TriggerCommandHandler(HostCommandParamList* params) {
    return Guarded("TriggerCommandHandler", NoError, [&] {
        ForEachNamedParameter(params, "Trigger", [](const HostCommandParam&) {
            // The timer thread waits for this tick to be handled: it goes on whatever the check did, or a
            // single failed check would end the surface check for the rest of the session.
            try {
                RunSurfaceCheck();
            } catch (const std::exception& error) {
                DBPrintf("surface check failed: %s\n", error.what());
            } catch (...) {
                DBPrintf("surface check failed\n");
            }
            zorvane::services::GsTimer::getInstance()->getTrigger()->Notify();
        });
        return NoError;
    });
}

void EventLoopCommandDone(HostCommandParamList* params) {
    if (params == nullptr)
        return;
    zorvane::services::DropCommandTexts(params);
    HostCommandParamsRelease(params);
}

void OpenTextureGeneratorPage(const API_Guid& appId, const std::optional<API_Guid>& projectId) {
    try {
        OpenRelayPage(ConfigurationService::getInstance()->getTextureGeneratorUrl(), "&download=", appId,
                      projectId);
    } catch (const std::exception& error) {
        DBPrintf("texture generator page not opened: %s\n", error.what());
    }
}

void OpenServicesPage(const API_Guid& appId, const std::optional<API_Guid>& projectId) {
    try {
        std::optional<GS::UniString> servicesUrl;
        if (const auto language = ConfigurationService::getInstance()->getCurrentLanguage())
            servicesUrl = language->servicesUrl.value;
        OpenRelayPage(servicesUrl, "?download=", appId, projectId);
    } catch (const std::exception& error) {
        DBPrintf("services page not opened: %s\n", error.what());
    }
}

// ---- Menus ----

void LocalizeMenus() {
    const auto language = ConfigurationService::getInstance()->getCurrentLanguage();
    // Without a matching language the menus and windows keep the texts they have.
    if (!language)
        return;
    const auto apply = [](Int16 menu, const std::optional<GS::UniString>& text) {
        if (text)
            SetMenuItemText(menu, 1, *text);
    };
    apply(TexturesMenu, language->MENU_download_textures.value);
    apply(ConsentMenu, language->MENU_consent.value);
    apply(ImportMenu, language->MENU_import.value);
    apply(ServicesMenu, language->MENU_services.value);
    apply(UpdateMenu, language->MENU_update.value);
    apply(LanguageMenu, language->MENU_configuratie.value);

    const auto controller = PaletteController::getInstance();
    const auto title = [&](PaletteIdentifiers id, const std::optional<GS::UniString>& text) {
        if (text)
            controller->SetTitle(id, *text);
    };
    title(PaletteIdentifiers::Config, language->MENU_configuratie.value);
    title(PaletteIdentifiers::Import, language->DLG_IMPORT_title.value);
    title(PaletteIdentifiers::ShareData, language->DLG_CONSENT_title.value);
    title(PaletteIdentifiers::Update, language->DLG_UPDATE_title.value);
    title(PaletteIdentifiers::Msg, language->DLG_COMPLETE_Title.value);
}

void SetMenuItemText(Int16 menuResId, Int16 itemIndex, const GS::UniString& text) {
    HostMenuItemRef item{};
    item.menuResId = menuResId;
    item.itemIndex = itemIndex;
    HostMenuItemRetitle(&item, text);
}

void SetMenuItemChecked(Int16 menuResId, Int16 itemIndex, bool mark) {
    HostMenuItemRef item{};
    item.menuResId = menuResId;
    item.itemIndex = itemIndex;
    Int32 flags = 0;
    HostMenuItemReadFlags(&item, &flags);
    if (mark)
        flags |= HostMenuItemFlag_Checked;
    else
        flags &= ~HostMenuItemFlag_Checked;
    HostMenuItemWriteFlags(&item, &flags);
}

// ---- Project bookkeeping ----

void ResetSurfaceCount() {
    veltrano::services::BuildingMaterialService::ResetSurfaceCount();
}

void ResetClassificationService() {
    veltrano::services::ClassificationService::ResetInstance();
}
