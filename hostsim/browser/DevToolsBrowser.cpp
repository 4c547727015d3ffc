#include "hostsim/browser/DevToolsBrowser.hpp"

#include "hostsim/browser/DevToolsConnection.hpp"

#include "hostsim/browser/DevToolsJson.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <openssl/evp.h>

namespace hostsim {

using devtools::Find;
using devtools::Parse;
using devtools::Quoted;

namespace {

constexpr const char* BindingName = "__hostsimCall";
constexpr const char* AnswersName = "__hostsimAnswers";

std::string AnswerText(const PageValue& answer) {
    switch (answer.kind) {
    case PageValue::String:
        return Quoted(answer.text);
    case PageValue::Bool:
        return answer.flag ? "true" : "false";
    case PageValue::Number: {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.Double(answer.number);
        return std::string(buffer.GetString(), buffer.GetSize());
    }
    case PageValue::Missing:
    case PageValue::Undefined:
    case PageValue::Unreadable:
        break;
    }
    return "undefined";
}

// Whether the bytes are UTF-8 of Unicode scalar values only. The JSON reader writes an escaped lone low
// surrogate ("\udc00") as the three bytes of a surrogate, which no text may hold.
bool IsScalarUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// Every string in the value, keys included, holds Unicode scalar values only.
bool HoldsOnlyScalarText(const rapidjson::Value& value) {
    if (value.IsString())
        return IsScalarUtf8(std::string(value.GetString(), value.GetStringLength()));
    if (value.IsArray()) {
        for (const auto& element : value.GetArray()) {
            if (!HoldsOnlyScalarText(element))
                return false;
        }
    }
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            if (!HoldsOnlyScalarText(member.name) || !HoldsOnlyScalarText(member.value))
                return false;
        }
    }
    return true;
}

// The page's argument from its JSON text: a value the host can pass on, or Unreadable when the text cannot
// be decoded (a lone surrogate the page passed).
PageValue ReadArgument(const rapidjson::Value* text) {
    PageValue result;
    if (text == nullptr)
        return result;
    result.kind = PageValue::Unreadable;
    if (!text->IsString())
        return result;
    const auto argument = Parse(std::string(text->GetString(), text->GetStringLength()));
    if (argument.HasParseError() || !HoldsOnlyScalarText(argument))
        return result;
    if (argument.IsString()) {
        result.kind = PageValue::String;
        result.text.assign(argument.GetString(), argument.GetStringLength());
    } else if (argument.IsBool()) {
        result.kind = PageValue::Bool;
        result.flag = argument.GetBool();
    } else if (argument.IsNumber()) {
        result.kind = PageValue::Number;
        result.number = argument.GetDouble();
    } else {
        result.kind = PageValue::Undefined;
    }
    return result;
}

std::vector<unsigned char> DecodeBase64(const std::string& text) {
    std::vector<unsigned char> bytes(3 * (text.size() / 4) + 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0)
        throw BrowserFailure("the browser sent a picture that is no base64 text");
    std::size_t size = static_cast<std::size_t>(length);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && size > 0; --i)
        --size;
    bytes.resize(size);
    return bytes;
}

} // namespace

std::string DevToolsBrowser::ObjectScript(const std::string& objectName,
                                          const std::vector<std::string>& functionNames) {
    std::string names = "[";
    for (const auto& name : functionNames)
        names += (names.size() > 1 ? "," : "") + Quoted(name);
    names += "]";
    // Only the top document gets the object. The binding sends one JSON text per call, its argument as a
    // JSON text of its own: JSON.stringify writes a lone surrogate as an escape that no decoder takes, and
    // the call must still be read, and answered, when its argument cannot be. The host answers through
    // window.__hostsimAnswers, keyed by the object's name, with the call's number and its value.
    return "(() => {\n"
           "  if (window !== window.top) return;\n"
           "  const send = window." +
           std::string(BindingName) +
           ";\n"
           "  if (typeof send !== 'function') return;\n"
           "  const objectName = " +
           Quoted(objectName) +
           ";\n"
           "  const pending = new Map();\n"
           "  let next = 0;\n"
           "  const answers = window." +
           AnswersName + " || (window." + AnswersName +
           " = {});\n"
           "  answers[objectName] = (id, value) => {\n"
           "    const resolve = pending.get(id);\n"
           "    if (resolve) { pending.delete(id); resolve(value); }\n"
           "  };\n"
           "  const object = {};\n"
           "  for (const name of " +
           names +
           ") {\n"
           "    object[name] = function (...args) {\n"
           "      return new Promise((resolve) => {\n"
           "        const id = ++next;\n"
           "        pending.set(id, resolve);\n"
           "        const call = { object: objectName, function: name, id: id };\n"
           "        if (args.length > 0)\n"
           "          call.argument = JSON.stringify(args[0] === undefined ? null : args[0]) ?? 'null';\n"
           "        send(JSON.stringify(call));\n"
           "      });\n"
           "    };\n"
           "  }\n"
           "  Object.defineProperty(window, objectName, { value: Object.freeze(object), configurable: true "
           "});\n"
           "})();\n";
}

DevToolsBrowser::DevToolsBrowser(const ChromiumLaunch& launch, std::chrono::milliseconds commandLimit)
    : commandLimit_(commandLimit) {
    process_ = std::make_unique<ChromiumProcess>(launch);
    connection_ = std::make_unique<DevToolsConnection>(
        [this](const std::string& method, const std::string& sessionId, const std::string& params) {
            OnEvent(method, sessionId, params);
        });
    connection_->Connect(process_->Port(), process_->Path(), launch.startLimit);
}

DevToolsBrowser::~DevToolsBrowser() {
    // Closing the connection first keeps its thread from reporting the browser's end.
    connection_.reset();
    process_.reset();
}

void DevToolsBrowser::CheckAlive() {
    {
        std::lock_guard lock(callMutex_);
        if (crashed_)
            throw BrowserFailure(*crashed_);
    }
    if (connection_->Broken())
        throw BrowserFailure(connection_->BrokenReason());
    if (!process_->Running())
        throw BrowserFailure("the browser process has ended");
}

std::optional<std::string> DevToolsBrowser::Call(const std::string& method, const std::string& params,
                                                 const std::string& sessionId) {
    CheckAlive();
    return connection_->Call(method, params, sessionId, commandLimit_);
}

const DevToolsBrowser::Page& DevToolsBrowser::GetPage(PageId page) const {
    const auto found = pages_.find(page);
    if (found == pages_.end())
        throw BrowserFailure("no page " + std::to_string(page));
    return found->second;
}

void DevToolsBrowser::OnEvent(const std::string& method, const std::string& sessionId,
                              const std::string& params) {
    if (method == "Runtime.bindingCalled") {
        const auto document = Parse(params);
        if (devtools::StringMember(document, "name") != BindingName)
            return;
        RawCall call;
        call.sessionId = sessionId;
        call.payload = devtools::StringMember(document, "payload");
        const rapidjson::Value* context = Find(document, "executionContextId");
        if (context != nullptr && context->IsInt64())
            call.context = context->GetInt64();
        std::lock_guard lock(callMutex_);
        // A frame inside the page, or a world other than the page's own, may call the binding by hand: no
        // object of the host's is there, so no page waits for an answer, and the call is not the window's.
        const auto top = documents_.find(sessionId);
        if (top == documents_.end() || top->second.contexts.count(call.context) == 0)
            return;
        calls_.push_back(std::move(call));
        callArrived_.notify_all();
    } else if (method == "Page.frameNavigated" || method == "Page.navigatedWithinDocument" ||
               method == "Runtime.executionContextCreated" || method == "Runtime.executionContextDestroyed" ||
               method == "Runtime.executionContextsCleared") {
        const auto document = Parse(params);
        std::lock_guard lock(callMutex_);
        const auto found = documents_.find(sessionId);
        if (found == documents_.end())
            return;
        TopDocument& top = found->second;
        if (method == "Page.frameNavigated") {
            const rapidjson::Value* frame = Find(document, "frame");
            if (frame != nullptr && devtools::StringMember(*frame, "id") == top.frameId)
                top.url =
                    devtools::StringMember(*frame, "url") + devtools::StringMember(*frame, "urlFragment");
        } else if (method == "Page.navigatedWithinDocument") {
            if (devtools::StringMember(document, "frameId") == top.frameId)
                top.url = devtools::StringMember(document, "url");
        } else if (method == "Runtime.executionContextCreated") {
            const rapidjson::Value* context = Find(document, "context");
            const rapidjson::Value* id = context != nullptr ? Find(*context, "id") : nullptr;
            const rapidjson::Value* data = context != nullptr ? Find(*context, "auxData") : nullptr;
            const rapidjson::Value* isDefault = data != nullptr ? Find(*data, "isDefault") : nullptr;
            if (id != nullptr && id->IsInt64() && isDefault != nullptr && isDefault->IsBool() &&
                isDefault->GetBool() && devtools::StringMember(*data, "frameId") == top.frameId)
                top.contexts.insert(id->GetInt64());
        } else if (method == "Runtime.executionContextDestroyed") {
            const rapidjson::Value* id = Find(document, "executionContextId");
            if (id != nullptr && id->IsInt64())
                top.contexts.erase(id->GetInt64());
        } else {
            top.contexts.clear();
        }
    } else if (method == "Inspector.targetCrashed") {
        std::lock_guard lock(callMutex_);
        crashed_ = "a page of the browser crashed";
        callArrived_.notify_all();
    }
}

PageId DevToolsBrowser::OpenPage(int width, int height) {
    const auto created = Call("Target.createTarget", R"({"url":"about:blank"})");
    if (!created)
        throw BrowserFailure("the browser made no page");
    Page page;
    page.targetId = devtools::StringMember(Parse(*created), "targetId");
    const auto attached =
        Call("Target.attachToTarget", R"({"targetId":)" + Quoted(page.targetId) + R"(,"flatten":true})");
    if (!attached)
        throw BrowserFailure("cannot attach to the browser's page");
    page.sessionId = devtools::StringMember(Parse(*attached), "sessionId");
    {
        // Known before the events that enabling sends: the contexts that exist already come with it.
        std::lock_guard lock(callMutex_);
        documents_[page.sessionId].frameId = page.targetId;
    }
    Call("Page.enable", "{}", page.sessionId);
    Call("Runtime.enable", "{}", page.sessionId);
    Call("Runtime.addBinding", R"({"name":")" + std::string(BindingName) + R"("})", page.sessionId);
    const PageId id = nextPage_++;
    pages_[id] = page;
    SetViewport(id, width, height);
    return id;
}

void DevToolsBrowser::ClosePage(PageId page) {
    const auto found = pages_.find(page);
    if (found == pages_.end())
        return;
    const std::string targetId = found->second.targetId;
    {
        std::lock_guard lock(callMutex_);
        documents_.erase(found->second.sessionId);
    }
    pages_.erase(found);
    Call("Target.closeTarget", R"({"targetId":)" + Quoted(targetId) + "}");
}

void DevToolsBrowser::SetViewport(PageId page, int width, int height) {
    // A page has at least one pixel each way, or the browser refuses the size.
    Call("Emulation.setDeviceMetricsOverride",
         R"({"width":)" + std::to_string(std::max(width, 1)) + R"(,"height":)" +
             std::to_string(std::max(height, 1)) + R"(,"deviceScaleFactor":1,"mobile":false})",
         GetPage(page).sessionId);
}

void DevToolsBrowser::Navigate(PageId page, const std::string& url) {
    Call("Page.navigate", R"({"url":)" + Quoted(url) + "}", GetPage(page).sessionId);
}

void DevToolsBrowser::InstallObject(PageId page, const std::string& objectName,
                                    const std::vector<std::string>& functionNames) {
    GetPage(page);
    Page& entry = pages_.at(page);
    const auto earlier = entry.scriptIds.find(objectName);
    if (earlier != entry.scriptIds.end()) {
        Call("Page.removeScriptToEvaluateOnNewDocument", R"({"identifier":)" + Quoted(earlier->second) + "}",
             entry.sessionId);
        entry.scriptIds.erase(earlier);
    }
    const auto added =
        Call("Page.addScriptToEvaluateOnNewDocument",
             R"({"source":)" + Quoted(ObjectScript(objectName, functionNames)) + "}", entry.sessionId);
    if (!added)
        throw BrowserFailure("the browser refused the object's script");
    entry.scriptIds[objectName] = devtools::StringMember(Parse(*added), "identifier");
}

void DevToolsBrowser::DeleteCookies() {
    Call("Storage.clearCookies", "{}");
}

void DevToolsBrowser::Execute(PageId page, const std::string& script) {
    Call("Runtime.evaluate", R"({"expression":)" + Quoted(script) + "}", GetPage(page).sessionId);
}

std::string DevToolsBrowser::CurrentAddress(PageId page) {
    const std::string sessionId = GetPage(page).sessionId;
    std::lock_guard lock(callMutex_);
    const auto found = documents_.find(sessionId);
    return found != documents_.end() ? found->second.url : std::string();
}

std::string DevToolsBrowser::Evaluate(PageId page, const std::string& expression) {
    const auto result =
        Call("Runtime.evaluate", R"({"expression":)" + Quoted(expression) + R"(,"returnByValue":true})",
             GetPage(page).sessionId);
    if (!result)
        return "null";
    const auto document = Parse(*result);
    if (!document.IsObject() || document.HasMember("exceptionDetails"))
        return "null";
    const rapidjson::Value* remote = Find(document, "result");
    const rapidjson::Value* value = remote != nullptr ? Find(*remote, "value") : nullptr;
    return value != nullptr ? devtools::Write(*value) : "null";
}

std::vector<unsigned char> DevToolsBrowser::Screenshot(PageId page) {
    const auto result = Call("Page.captureScreenshot", R"({"format":"png"})", GetPage(page).sessionId);
    if (!result)
        throw BrowserFailure("the browser made no screenshot");
    return DecodeBase64(devtools::StringMember(Parse(*result), "data"));
}

std::optional<PageCall> DevToolsBrowser::WaitForCall(std::chrono::milliseconds wait) {
    RawCall raw;
    {
        std::unique_lock lock(callMutex_);
        callArrived_.wait_for(lock, wait, [this] { return !calls_.empty() || crashed_.has_value(); });
        if (calls_.empty()) {
            lock.unlock();
            CheckAlive();
            return std::nullopt;
        }
        raw = std::move(calls_.front());
        calls_.pop_front();
        // The document that called has gone meanwhile (its page moved on): the call is no longer the
        // window's, and its answer would have no one to go to.
        const auto top = documents_.find(raw.sessionId);
        if (top == documents_.end() || top->second.contexts.count(raw.context) == 0) {
            lock.unlock();
            return WaitForCall(std::chrono::milliseconds(0));
        }
    }
    PageCall call;
    bool known = false;
    for (const auto& [id, page] : pages_) {
        if (page.sessionId == raw.sessionId) {
            call.page = id;
            known = true;
        }
    }
    const auto payload = Parse(raw.payload);
    if (!known || !payload.IsObject())
        return WaitForCall(std::chrono::milliseconds(0));
    call.objectName = devtools::StringMember(payload, "object");
    call.functionName = devtools::StringMember(payload, "function");
    call.context = raw.context;
    const rapidjson::Value* id = Find(payload, "id");
    if (id == nullptr || !id->IsUint64())
        return WaitForCall(std::chrono::milliseconds(0));
    call.callId = id->GetUint64();
    call.argument = ReadArgument(Find(payload, "argument"));
    return call;
}

void DevToolsBrowser::Answer(const PageCall& call, const PageValue& answer) {
    const auto found = pages_.find(call.page);
    if (found == pages_.end())
        return;
    const std::string expression = "(() => { const answers = window." + std::string(AnswersName) +
                                   "; const answer = answers && answers[" + Quoted(call.objectName) +
                                   "]; if (answer) answer(" + std::to_string(call.callId) + ", " +
                                   AnswerText(answer) + "); })()";
    // The document that called may be gone already (the page moved on): then the browser says so, and the
    // answer has no one to go to.
    Call("Runtime.evaluate",
         R"({"expression":)" + Quoted(expression) + R"(,"contextId":)" + std::to_string(call.context) + "}",
         found->second.sessionId);
}

} // namespace hostsim
