#include "controllers/AcapiJsObject.hpp"

#include "Srv_ConfigurationService.hpp"
#include "import/TextureImporter.hpp"
#include "models/BrowserModels.hpp"
#include "services/FileLocation.hpp"
#include "services/MessageStore.hpp"
#include "upkeep/ProjectInfoService.hpp"
#include "upkeep/UpdateService.hpp"
#include "json/JsonFunctions.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"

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

// A function that reports its failure: a GS::GeneralException with its message, and any other exception
// too (with its text), since nothing may reach the page's engine or the host.
JS::Function* Reporting(const char* name, Body body) {
    return new JS::Function(GS::UniString(name, GS::CC_System), [body](GS::Ref<JS::Base> argument) -> Answer {
        try {
            return body(argument);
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
JS::Function* Quiet(const char* name, Body body) {
    return new JS::Function(GS::UniString(name, GS::CC_System), [body](GS::Ref<JS::Base> argument) -> Answer {
        try {
            return body(argument);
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

GS::UniString GetJsStringArgument(GS::Ref<JS::Base> argument) {
    const auto value = argument.DynamicCast<JS::Value>();
    if (value && value->GetType() == JS::Value::STRING)
        return value->GetString();
    return GS::UniString();
}

JS::Object* CreateAcapiJsObject(const GS::UniString& versionText, IBrowserWindow* window) {
    using zorvane::browserCallbacks::model::ResizeRequest;

    auto* object = new JS::Object(GS::UniString("ACAPI", GS::CC_System));
    const auto add = [object](JS::Function* function) { object->AddItem(GS::Ref<JS::Function>(function)); };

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
        const std::optional<GS::UniString> code = services::ConfigurationService::getInstance()->getLanguage();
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
