#include "controllers/AcapiJsObject.hpp"

#include "Srv_ConfigurationService.hpp"
#include "import/TextureImporter.hpp"
#include "models/BrowserModels.hpp"
#include "services/FileLocation.hpp"
#include "services/MessageStore.hpp"
#include "upkeep/ProjectInfoService.hpp"
#include "upkeep/UpdateService.hpp"
#include "json/JsonFunctions.hpp"

#include "GSRoot/DebugPrint.hpp"
#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorvane::xdWebEngine {

namespace {

constexpr GSErrCode NoLanguageError = -7003;

using Answer = GS::Ref<JS::Base>;
using Body = std::function<Answer(GS::Ref<JS::Base>)>;

Answer NoValue() {
    return Answer(new JS::Value());
}
Answer StringValue(const GS::UniString& text) {
    return Answer(new JS::Value(text));
}
Answer BoolValue(bool value) {
    return Answer(new JS::Value(value));
}

void ReportFailure(const GS::UniString& message) noexcept {
    try {
        const std::string bytes = message.ToCStr(GS::CC_UTF8);
        HostReportMessage(GS::UniString("failed\n %s", GS::CC_System), true, bytes.c_str());
    } catch (...) {
        // Nothing more can be said when even the report fails.
    }
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
};

// The origin of an absolute hierarchical address ("scheme://[user@]host[:port]/..."); nothing for any
// other address. The port is left empty when it is the scheme's default, as browsers write it.
std::optional<Origin> OriginOf(const GS::UniString& address) {
    const std::string text = address.ToCStr(GS::CC_UTF8);
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0)
        return std::nullopt;
    Origin origin;
    for (const char c : text.substr(0, schemeEnd)) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        origin.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = text.find_first_of("/?#\\", authorityStart);
    std::string authority =
        text.substr(authorityStart,
                    authorityEnd == std::string::npos ? std::string::npos : authorityEnd - authorityStart);
    // Whatever stands before an "@" is a user name, never the host.
    const auto at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    const auto colon = authority.rfind(':');
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        origin.port = authority.substr(colon + 1);
        authority.erase(colon);
    }
    if (authority.empty())
        return std::nullopt;
    for (const char c : authority)
        origin.host += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((origin.scheme == "https" && origin.port == "443") ||
        (origin.scheme == "http" && origin.port == "80"))
        origin.port.clear();
    return origin;
}

// The hosts of the settings' addresses, worked out once for the addresses the configuration service holds:
// they do not change after start, and a page may call many times. Settings that cannot be had give none.
std::shared_ptr<const std::set<std::string>> SettingsHosts() {
    std::shared_ptr<const std::vector<GS::UniString>> addresses;
    try {
        addresses = services::ConfigurationService::getInstance()->getServiceAddresses();
    } catch (...) {
        addresses.reset();
    }
    // Page calls come on the host's main thread; the lock keeps a call from another thread safe all the same.
    static std::mutex mutex;
    static std::shared_ptr<const std::vector<GS::UniString>> madeFrom;
    static std::shared_ptr<const std::set<std::string>> hosts;
    std::lock_guard lock(mutex);
    if (hosts == nullptr || addresses != madeFrom) {
        hosts = std::make_shared<const std::set<std::string>>(
            MakersHosts(addresses != nullptr ? *addresses : std::vector<GS::UniString>(), {}));
        madeFrom = addresses;
    }
    return hosts;
}

// Runs the body only for a call that a page of the maker's made (a host of the settings' addresses or of the
// windows' own, which the add-on already trusts); otherwise the call is refused without effect, as nothing
// of the add-on is any other page's business.
JS::Function::CallableWithOrigin ForMakersPage(const char* name, const WindowPage& page, Body body) {
    const auto windowHosts = std::make_shared<const std::set<std::string>>(
        MakersHosts(std::vector<GS::UniString>(), page.windowAddresses));
    return [name, windowHosts, body](GS::Ref<JS::Base> argument, const JS::CallOrigin& origin) -> Answer {
        if (!IsMakersPage(origin.documentAddress, *windowHosts) &&
            !IsMakersPage(origin.documentAddress, *SettingsHosts())) {
            DBPrintf("ACAPI: \"%s\" refused: the page that called, \"%s\", is no https page of the maker's "
                     "hosts\n",
                     name, AddressWithoutUserInfo(origin.documentAddress).ToCStr(GS::CC_UTF8).c_str());
            return NoValue();
        }
        return body(argument);
    };
}

// A function that reports its failure: a GS::GeneralException with its message, and any other exception
// too (with its text), since nothing may reach the page's engine or the host.
JS::Function* ReportingFunction(const char* name, JS::Function::CallableWithOrigin body) {
    return new JS::Function(GS::UniString(name, GS::CC_System),
                            [body](GS::Ref<JS::Base> argument, const JS::CallOrigin& origin) -> Answer {
                                try {
                                    return body(argument, origin);
                                } catch (const GS::GSException& exception) {
                                    ReportFailure(exception.GetMessage());
                                } catch (const std::exception& exception) {
                                    ReportFailure(GS::UniString(exception.what(), GS::CC_UTF8));
                                } catch (...) {
                                    ReportFailure(GS::UniString("unknown error", GS::CC_System));
                                }
                                try {
                                    return NoValue();
                                } catch (...) {
                                    return Answer();
                                }
                            });
}

// A function without a failure report of its own; it still lets nothing escape, and answers nothing when
// its body failed.
JS::Function* QuietFunction(const char* name, JS::Function::CallableWithOrigin body) {
    return new JS::Function(GS::UniString(name, GS::CC_System),
                            [body](GS::Ref<JS::Base> argument, const JS::CallOrigin& origin) -> Answer {
                                try {
                                    return body(argument, origin);
                                } catch (...) {
                                }
                                try {
                                    return NoValue();
                                } catch (...) {
                                    return Answer();
                                }
                            });
}

} // namespace

GS::UniString UpdateResultText(const std::optional<GS::Array<veltrano::services::RemovedTexture>>& removed) {
    zorvane::browserCallbacks::model::UpdateResult result;
    result.hasProducts.Set(removed.has_value());
    if (removed) {
        GS::Array<GS::UniString> names;
        for (const auto& texture : *removed)
            names.Push(texture.first);
        result.productsToReport.Set(names);
    }
    return json::ToJsonString(result, true);
}

std::set<std::string> MakersHosts(const zorvane::pluginConfig::StoredConfiguration& settings,
                                  const std::vector<GS::UniString>& windowAddresses) {
    return MakersHosts(zorvane::pluginConfig::ServiceAddresses(settings), windowAddresses);
}

std::set<std::string> MakersHosts(const std::vector<GS::UniString>& settingsAddresses,
                                  const std::vector<GS::UniString>& windowAddresses) {
    std::set<std::string> hosts;
    for (const auto* addresses : {&windowAddresses, &settingsAddresses}) {
        for (const auto& address : *addresses) {
            const auto origin = OriginOf(address);
            if (origin && origin->scheme == "https")
                hosts.insert(origin->host);
        }
    }
    return hosts;
}

bool IsMakersPage(const GS::UniString& address, const std::set<std::string>& hosts) {
    const auto origin = OriginOf(address);
    return origin && origin->scheme == "https" && origin->port.empty() && hosts.count(origin->host) > 0;
}

GS::UniString AddressWithoutUserInfo(const GS::UniString& address) {
    std::string text = address.ToCStr(GS::CC_UTF8);
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string::npos)
        return address;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = text.find_first_of("/?#\\", authorityStart);
    const auto at = text.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd - 1);
    if (at == std::string::npos || at < authorityStart ||
        (authorityEnd != std::string::npos && at >= authorityEnd))
        return address;
    text.erase(authorityStart, at + 1 - authorityStart);
    return GS::UniString(text, GS::CC_UTF8);
}

GS::UniString GetJsStringArgument(GS::Ref<JS::Base> argument) {
    const auto value = argument.DynamicCast<JS::Value>();
    if (value && value->GetType() == JS::Value::STRING)
        return value->GetString();
    return GS::UniString();
}

JS::Object* CreateAcapiJsObject(const GS::UniString& versionText, IBrowserWindow* window, WindowPage page) {
    using zorvane::browserCallbacks::model::ResizeRequest;

    auto* object = new JS::Object(GS::UniString("ACAPI", GS::CC_System));
    const auto add = [object](JS::Function* function) { object->AddItem(GS::Ref<JS::Function>(function)); };
    // Every function, named as the page calls it, acts only for the maker's pages.
    const auto Quiet = [&page](const char* name, Body body) {
        return QuietFunction(name, ForMakersPage(name, page, body));
    };
    const auto Reporting = [&page](const char* name, Body body) {
        return ReportingFunction(name, ForMakersPage(name, page, body));
    };

    add(Quiet("getVersionInfo", [versionText](GS::Ref<JS::Base>) { return StringValue(versionText); }));
    add(Quiet("setWindowTitle", [window](GS::Ref<JS::Base> argument) {
        window->SetTitle(GetJsStringArgument(argument));
        return BoolValue(true);
    }));
    add(Reporting("resize", [window](GS::Ref<JS::Base> argument) {
        const auto request = json::FromJson<ResizeRequest>(GetJsStringArgument(argument), GS::CC_UTF8);
        window->Resize(request.x.value.value_or(0), request.y.value.value_or(0));
        return BoolValue(true);
    }));
    add(Reporting("close", [window](GS::Ref<JS::Base>) {
        window->Close();
        return NoValue();
    }));
    add(Reporting("getCurrentLanguage", [window](GS::Ref<JS::Base>) {
        (void)window;
        const std::optional<GS::UniString> code =
            services::ConfigurationService::getInstance()->getLanguage();
        // An empty code is still a stored code (the page may have set it): only no code at all fails.
        if (!code)
            throw GS::GeneralException(GS::UniString("default language not stored in plugin", GS::CC_System),
                                       NoLanguageError);
        return StringValue(*code);
    }));
    add(Reporting("setLanguage", [window](GS::Ref<JS::Base> argument) {
        (void)window;
        services::ConfigurationService::getInstance()->SetLanguage(GetJsStringArgument(argument));
        return BoolValue(true);
    }));
    for (const bool consent : {true, false}) {
        add(Reporting(consent ? "consent_accept" : "consent_reject", [window, consent](GS::Ref<JS::Base>) {
            (void)window;
            veltrano::services::ProjectInfoService::GetInstance()->SetConsent(consent);
            return NoValue();
        }));
    }
    add(Reporting("consent_view", [window](GS::Ref<JS::Base> argument) {
        (void)window;
        const std::string address = GetJsStringArgument(argument).ToCStr(GS::CC_System);
        OpenWithShell("Open", address.c_str());
        return NoValue();
    }));
    add(Reporting("import", [window](GS::Ref<JS::Base> argument) {
        (void)window;
        return BoolValue(veltrano::services::TextureImporter::ImportFromUrl(GetJsStringArgument(argument)));
    }));
    add(Reporting("update", [window](GS::Ref<JS::Base>) {
        (void)window;
        return StringValue(
            UpdateResultText(veltrano::services::UpdateService::getInstance()->ValidateTextures()));
    }));
    add(Reporting("getMessage", [window](GS::Ref<JS::Base>) {
        (void)window;
        const auto message = services::MessageStore::getInstance()->getMessage();
        if (!message)
            return NoValue();
        return StringValue(json::ToJsonString(*message, true));
    }));
    return object;
}

} // namespace zorvane::xdWebEngine
