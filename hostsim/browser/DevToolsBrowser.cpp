#include "hostsim/browser/DevToolsBrowser.hpp"

#include "hostsim/browser/DevToolsConnection.hpp"

#include "hostsim/browser/DevToolsJson.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <openssl/evp.h>

#include <cctype>

namespace hostsim {

using devtools::Find;
using devtools::Parse;
using devtools::Quoted;

namespace {

constexpr const char* BindingName = "__hostsimCall";
constexpr const char* AnswersName = "__hostsimAnswers";

// What one document may keep waiting for the host: far more than any page of the maker's makes at once, and
// little enough memory that a page calling in a loop costs the host nothing much.
constexpr std::size_t MaxWaitingCalls = 1024;
constexpr std::size_t MaxWaitingBytes = 16 * 1024 * 1024;

// A page whose documents call the binding more often than this in one look (from any of its contexts) makes
// the browser send events faster than the host reads them, which would hold every other page's answers
// behind them; its renderer is slowed down until it has been quiet for a while or shows its next document.
// The host counts the calls as it reads them, so the bound lies well below what it reads in a look even on a
// busy machine: a flood is caught while what the browser has queued can still be read through in moments.
constexpr std::size_t FloodCalls = 512;
constexpr std::chrono::milliseconds FloodLook(500);
// Slowed down, a page's bursts come far apart: the quiet that ends the slowdown is longer than that.
constexpr std::chrono::milliseconds FloodQuiet(5000);
constexpr int FloodSlowdown = 50;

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
    case PageValue::NotJson:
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

// The page's argument from its JSON text: a value the host can pass on; Unreadable when the text holds
// text that is not valid Unicode (a lone surrogate the page passed); NotJson when it is no JSON text at all.
PageValue ReadArgument(const rapidjson::Value* text) {
    PageValue result;
    if (text == nullptr)
        return result;
    result.kind = PageValue::NotJson;
    if (!text->IsString())
        return result;
    const auto argument = Parse(std::string(text->GetString(), text->GetStringLength()));
    if (argument.HasParseError()) {
        // The reader refuses an escaped lone high surrogate as such: valid JSON, but no valid text.
        if (argument.GetParseError() == rapidjson::kParseErrorStringUnicodeSurrogateInvalid)
            result.kind = PageValue::Unreadable;
        return result;
    }
    result.kind = PageValue::Unreadable;
    if (!HoldsOnlyScalarText(argument))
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

// "scheme://host[:port]" of an address as the browser writes it, the form of a context's origin; empty for
// an address without a host.
std::string OriginOf(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    const auto end = url.find_first_of("/?#", scheme + 3);
    return url.substr(0, end);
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
    // Only the top document gets the object. The binding reaches every document the page target shows; the
    // host takes a call only from the context the browser names as the window's top document's, and answers
    // into that document alone.
    //
    // Each call is one JSON text, its argument a JSON text of its own: JSON.stringify writes a lone surrogate
    // as an escape that no decoder takes, and the call must still be read, and answered, when its argument
    // cannot be. The document's part lives in window.__hostsimAnswers, which the page's scripts can neither
    // replace nor delete.
    return "(() => {\n"
           "  if (window !== window.top) return;\n"
           "  let host = Object.getOwnPropertyDescriptor(window, '" +
           std::string(AnswersName) +
           "');\n"
           "  host = host && host.value;\n"
           "  if (!host) {\n"
           "    const binding = window." +
           BindingName +
           ";\n"
           "    if (typeof binding !== 'function') return;\n"
           "    const answerers = new Map();\n"
           "    host = Object.freeze({\n"
           "      send: (payload) => binding(String(payload)),\n"
           "      answer: (name, id, value) => { const answer = answerers.get(name); if (answer) answer(id, "
           "value); },\n"
           "      register: (name, answer) => { if (!answerers.has(name)) answerers.set(name, answer); },\n"
           "    });\n"
           "    Object.defineProperty(window, '" +
           AnswersName +
           "', { value: host });\n"
           "    try { window." +
           BindingName +
           " = host.send; } catch (e) {}\n"
           "  }\n"
           "  const objectName = " +
           Quoted(objectName) +
           ";\n"
           "  const pending = new Map();\n"
           "  let next = 0;\n"
           "  host.register(objectName, (id, value) => {\n"
           "    const resolve = pending.get(id);\n"
           "    if (resolve) { pending.delete(id); resolve(value); }\n"
           "  });\n"
           "  const send = host.send;\n"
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
        [this](const std::string& method, const std::string& sessionId, const rapidjson::Value& params) {
            OnEvent(method, sessionId, params);
        },
        [this](const std::string& head, const std::string& tail, std::size_t /*bytes*/) {
            OnOversized(head, tail);
        });
    events_ = connection_.get();
    connection_->Connect(process_->Port(), process_->Path(), launch.startLimit);
}

DevToolsBrowser::~DevToolsBrowser() {
    // Closing the connection first keeps its thread from reporting the browser's end.
    connection_.reset();
    process_.reset();
}

void DevToolsBrowser::CheckAlive() {
    if (connection_->Broken())
        throw BrowserFailure(connection_->BrokenReason());
    if (!process_->Running())
        throw BrowserFailure("the browser process has ended");
}

PageId DevToolsBrowser::PageOf(const std::string& sessionId) const {
    for (const auto& [id, entry] : pages_) {
        if (!sessionId.empty() && entry.sessionId == sessionId)
            return id;
    }
    return 0;
}

void DevToolsBrowser::CheckNotCrashed(const std::string& sessionId) {
    const PageId page = PageOf(sessionId);
    if (page == 0)
        return;
    std::lock_guard lock(callMutex_);
    const auto found = documents_.find(sessionId);
    if (found == documents_.end() || !found->second.crashed)
        return;
    found->second.crashTold = true;
    throw PageFailure(page, "the page crashed");
}

std::optional<std::string> DevToolsBrowser::Call(const std::string& method, const std::string& params,
                                                 const std::string& sessionId) {
    CheckAlive();
    CheckNotCrashed(sessionId);
    try {
        return connection_->Call(method, params, sessionId, commandLimit_);
    } catch (const DevToolsTimeout& timeout) {
        const PageId page = PageOf(sessionId);
        if (page == 0)
            throw;
        // A command the page's renderer took along as it crashed.
        CheckNotCrashed(sessionId);
        // A page whose thread is busy does not answer, while the browser does: then that page alone failed.
        // A browser that does not answer either has failed as a whole.
        connection_->Call("Browser.getVersion", "{}", "", commandLimit_);
        throw PageFailure(page, std::string("the page did not answer ") + method + " in time");
    }
}

const DevToolsBrowser::Page& DevToolsBrowser::GetPage(PageId page) const {
    const auto found = pages_.find(page);
    if (found == pages_.end())
        throw BrowserFailure("no page " + std::to_string(page));
    return found->second;
}

void DevToolsBrowser::Replace(TopDocument& top, std::string context, std::string origin, long long number) {
    top.mainContext = std::move(context);
    top.mainOrigin = std::move(origin);
    top.mainContextNumber = number;
    top.calls.clear();
    top.waitingBytes = 0;
}

void DevToolsBrowser::TakeBindingCall(const std::string& sessionId, long long contextNumber,
                                      std::string payload) {
    std::lock_guard lock(callMutex_);
    const auto found = documents_.find(sessionId);
    if (found == documents_.end())
        return;
    TopDocument& top = found->second;
    // Any other context's call (a frame's, a document's that has gone) is dropped here, where it costs
    // nothing.
    if (top.mainContextNumber == 0 || contextNumber != top.mainContextNumber)
        return;
    if (payload.size() > MaxWaitingBytes) {
        top.oversizedCall = true;
        return;
    }
    if (top.calls.size() >= MaxWaitingCalls || payload.size() > MaxWaitingBytes - top.waitingBytes) {
        top.lostCalls = true;
        return;
    }
    // The address the browser last showed in the top frame, unless it is of another origin than the
    // document's context: then the frame's navigation has not been told yet, and the context's own origin is
    // all the host knows of where the document is. An address with no host (about:blank) is no page of
    // anyone's site either way.
    const std::string urlOrigin = OriginOf(top.url);
    const std::string address =
        urlOrigin.empty() || urlOrigin == top.mainOrigin ? top.url : top.mainOrigin + "/";
    top.waitingBytes += payload.size();
    top.calls.push_back(RawCall{sessionId, top.mainContext, address, std::move(payload)});
    callArrived_.notify_all();
}

void DevToolsBrowser::NoteBindingCall(const std::string& sessionId) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(callMutex_);
        const auto found = documents_.find(sessionId);
        if (found == documents_.end())
            return;
        TopDocument& top = found->second;
        top.lastBindingCall = now;
        if (now - top.lookStart > FloodLook) {
            top.lookStart = now;
            top.lookCalls = 0;
        }
        if (++top.lookCalls <= FloodCalls || top.slowed)
            return;
        top.slowed = true;
    }
    SetSlowdown(sessionId, FloodSlowdown);
}

void DevToolsBrowser::SetSlowdown(const std::string& sessionId, int rate) {
    try {
        events_->Send("Emulation.setCPUThrottlingRate", R"({"rate":)" + std::to_string(rate) + "}",
                      sessionId);
    } catch (const BrowserFailure&) {
        // The connection is gone: the next command says so.
    }
}

void DevToolsBrowser::OnOversized(const std::string& head, const std::string& tail) {
    // Only a binding call is worth telling of: its method and binding's name open the message, the context's
    // number and the session close it.
    const auto inHead = [&](const std::string& text) { return head.find(text) != std::string::npos; };
    if (!inHead(R"("method":"Runtime.bindingCalled")") ||
        !inHead(std::string(R"("name":")") + BindingName + "\""))
        return;
    const auto member = [&](const std::string& name) -> std::string {
        const std::string key = "\"" + name + "\":";
        const auto at = tail.rfind(key);
        if (at == std::string::npos)
            return {};
        std::size_t begin = at + key.size();
        if (begin < tail.size() && tail[begin] == '"')
            ++begin;
        std::size_t end = begin;
        while (end < tail.size() && (std::isalnum(static_cast<unsigned char>(tail[end])) || tail[end] == '-'))
            ++end;
        return tail.substr(begin, end - begin);
    };
    const std::string number = member("executionContextId");
    const std::string sessionId = member("sessionId");
    if (number.empty() || sessionId.empty())
        return;
    std::lock_guard lock(callMutex_);
    const auto found = documents_.find(sessionId);
    if (found != documents_.end() && found->second.mainContextNumber != 0 &&
        std::to_string(found->second.mainContextNumber) == number)
        found->second.oversizedCall = true;
}

void DevToolsBrowser::OnEvent(const std::string& method, const std::string& sessionId,
                              const rapidjson::Value& params) {
    if (method == "Runtime.bindingCalled") {
        NoteBindingCall(sessionId);
        const rapidjson::Value& document = params;
        if (devtools::StringMember(document, "name") != BindingName)
            return;
        const rapidjson::Value* number = Find(document, "executionContextId");
        if (number == nullptr || !number->IsInt64())
            return;
        TakeBindingCall(sessionId, number->GetInt64(), devtools::StringMember(document, "payload"));
    } else if (method == "Page.javascriptDialogOpening") {
        // A dialog holds the page's thread until someone closes it: the host closes it at once. Leaving the
        // page goes on; anything else is refused.
        const bool leaving = devtools::StringMember(params, "type") == "beforeunload";
        events_->Send("Page.handleJavaScriptDialog",
                      std::string(R"({"accept":)") + (leaving ? "true" : "false") + "}", sessionId);
    } else if (method == "Page.frameNavigated" || method == "Page.navigatedWithinDocument" ||
               method == "Runtime.executionContextCreated" || method == "Runtime.executionContextDestroyed") {
        const rapidjson::Value& document = params;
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
            const rapidjson::Value* data = context != nullptr ? Find(*context, "auxData") : nullptr;
            const rapidjson::Value* isDefault = data != nullptr ? Find(*data, "isDefault") : nullptr;
            const std::string uniqueId =
                context != nullptr ? devtools::StringMember(*context, "uniqueId") : "";
            const rapidjson::Value* number = context != nullptr ? Find(*context, "id") : nullptr;
            if (!uniqueId.empty() && isDefault != nullptr && isDefault->IsBool() && isDefault->GetBool() &&
                devtools::StringMember(*data, "frameId") == top.frameId) {
                Replace(top, uniqueId, devtools::StringMember(*context, "origin"),
                        number != nullptr && number->IsInt64() ? number->GetInt64() : 0);
                // The next document is not held to what the one before did.
                if (top.slowed) {
                    top.slowed = false;
                    top.lookCalls = 0;
                    SetSlowdown(sessionId, 1);
                }
            }
        } else if (devtools::StringMember(document, "executionContextUniqueId") == top.mainContext) {
            // Only the context named goes: the events of a document that is being left may come after those
            // of the next, and "contexts cleared" names none, so it cannot tell which one went.
            Replace(top, "", "", 0);
        }
    } else if (method == "Inspector.targetCrashed") {
        // The page's renderer is gone, and the page with it; the browser and every other page go on.
        std::lock_guard lock(callMutex_);
        const auto found = documents_.find(sessionId);
        if (found == documents_.end())
            return;
        found->second.crashed = true;
        Replace(found->second, "", "", 0);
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
    // Known before its first command too, so that a page that fails already fails as that page alone.
    const PageId id = nextPage_++;
    pages_[id] = page;
    Call("Page.enable", "{}", page.sessionId);
    Call("Runtime.enable", "{}", page.sessionId);
    Call("Runtime.addBinding", R"({"name":")" + std::string(BindingName) + R"("})", page.sessionId);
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

std::optional<PageCall> DevToolsBrowser::ReadCall(const RawCall& raw) const {
    PageCall call;
    bool known = false;
    for (const auto& [id, page] : pages_) {
        if (page.sessionId == raw.sessionId) {
            call.page = id;
            known = true;
        }
    }
    const auto payload = Parse(raw.payload);
    const rapidjson::Value* callId = Find(payload, "id");
    if (!known || !payload.IsObject() || callId == nullptr || !callId->IsUint64())
        return std::nullopt;
    call.document = raw.document;
    call.documentAddress = raw.address;
    call.objectName = devtools::StringMember(payload, "object");
    call.functionName = devtools::StringMember(payload, "function");
    call.callId = callId->GetUint64();
    call.argument = ReadArgument(Find(payload, "argument"));
    return call;
}

std::optional<PageCall> DevToolsBrowser::WaitForCall(std::chrono::milliseconds wait) {
    // Calls that cannot be read are dropped without an answer. A page may keep making them, so the time to
    // pass them over is the caller's `wait`, fixed now.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::vector<std::string> quiet;
    {
        std::lock_guard lock(callMutex_);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [sessionId, top] : documents_) {
            if (top.slowed && now - top.lastBindingCall > FloodQuiet) {
                top.slowed = false;
                quiet.push_back(sessionId);
            }
        }
    }
    for (const std::string& sessionId : quiet)
        SetSlowdown(sessionId, 1);
    const auto anyWaiting = [this] {
        for (const auto& [sessionId, top] : documents_) {
            if (!top.calls.empty())
                return true;
        }
        return false;
    };
    // A page whose renderer crashed and that the host has not been told of.
    const auto crashedPage = [this]() -> std::optional<std::pair<std::string, PageId>> {
        for (const auto& [sessionId, top] : documents_) {
            if (top.crashed && !top.crashTold) {
                if (const PageId page = PageOf(sessionId))
                    return std::make_pair(sessionId, page);
            }
        }
        return std::nullopt;
    };
    for (;;) {
        RawCall raw;
        {
            std::unique_lock lock(callMutex_);
            callArrived_.wait_until(lock, deadline, [&] { return anyWaiting() || crashedPage(); });
            if (const auto crashed = crashedPage()) {
                documents_.at(crashed->first).crashTold = true;
                throw PageFailure(crashed->second, "the page crashed");
            }
            if (!anyWaiting()) {
                lock.unlock();
                CheckAlive();
                return std::nullopt;
            }
            // By turns: the first session after the one served last that has a call waiting.
            auto next = documents_.upper_bound(lastServed_);
            for (;; ++next) {
                if (next == documents_.end())
                    next = documents_.begin();
                if (!next->second.calls.empty())
                    break;
            }
            lastServed_ = next->first;
            TopDocument& top = next->second;
            raw = std::move(top.calls.front());
            top.calls.pop_front();
            top.waitingBytes -= raw.payload.size();
        }
        if (auto call = ReadCall(raw))
            return call;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
}

std::vector<PageId> DevToolsBrowser::TakePagesToTell(bool TopDocument::*happened, bool TopDocument::*told) {
    std::vector<PageId> pages;
    std::lock_guard lock(callMutex_);
    for (const auto& [id, page] : pages_) {
        const auto top = documents_.find(page.sessionId);
        if (top != documents_.end() && top->second.*happened && !(top->second.*told)) {
            top->second.*told = true;
            pages.push_back(id);
        }
    }
    return pages;
}

std::vector<PageId> DevToolsBrowser::TakePagesThatLostCalls() {
    return TakePagesToTell(&TopDocument::lostCalls, &TopDocument::lossTold);
}

std::vector<PageId> DevToolsBrowser::TakePagesThatSentOversizedCalls() {
    return TakePagesToTell(&TopDocument::oversizedCall, &TopDocument::oversizedTold);
}

void DevToolsBrowser::Answer(const PageCall& call, const PageValue& answer) {
    const auto found = pages_.find(call.page);
    if (found == pages_.end() || call.document.empty())
        return;
    CheckAlive();
    const std::string expression = "(() => { const host = Object.getOwnPropertyDescriptor(window, '" +
                                   std::string(AnswersName) + "'); if (host) host.value.answer(" +
                                   Quoted(call.objectName) + ", " + std::to_string(call.callId) + ", " +
                                   AnswerText(answer) + "); })()";
    // By the context's unique id, which no other document ever has: when the document that called is gone,
    // the browser says so and the answer goes nowhere. Nothing waits for the page, which may be busy.
    connection_->Send("Runtime.evaluate",
                      R"({"expression":)" + Quoted(expression) + R"(,"uniqueContextId":)" +
                          Quoted(call.document) + "}",
                      found->second.sessionId);
}

} // namespace hostsim
