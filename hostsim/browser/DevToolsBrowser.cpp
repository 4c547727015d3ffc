#include "hostsim/browser/DevToolsBrowser.hpp"

#include "hostsim/browser/DevToolsConnection.hpp"

#include "hostsim/browser/DevToolsJson.hpp"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <openssl/evp.h>

#include <cctype>
#include <future>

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

// A page that makes the browser send more than this in one look (binding calls from any of its contexts,
// events such as console messages, each counted once and once more per TrafficBytes of it) makes the browser
// send faster than the host reads, which would hold every other page's answers behind it; its renderer is
// slowed down until it has been quiet for a while or its top frame moves on to its next document. The host
// counts the messages as it reads them, so the bound lies well below what it reads in a look even on a busy
// machine: a flood is caught while what the browser has queued can still be read through in moments.
constexpr std::size_t FloodCalls = 512;
constexpr std::size_t TrafficBytes = 256 * 1024;
constexpr std::chrono::milliseconds FloodLook(500);
// Slowed down, a page's bursts come far apart: the quiet that ends the slowdown is longer than that.
constexpr std::chrono::milliseconds FloodQuiet(5000);
constexpr int FloodSlowdown = 50;
// A page slowed down that still sends this much in a look, once what the browser had queued before the
// slowdown has been read through, costs the host and the browser more than any page may: it is closed.
constexpr std::size_t FloodClose = 8 * FloodCalls;
constexpr std::chrono::milliseconds FloodGrace(3000);
// A new page's attachment is waited for this many times a command's time, while the browser answers.
constexpr int AttachLooks = 4;
// The browser's own commands are waited for this many times a command's time, while its process runs.
constexpr int BrowserLooks = 4;
// Events of the page's session that the host has no use for: they are counted, never read.
const std::vector<std::string> UnusedEvents = {"Runtime.consoleAPICalled", "Runtime.exceptionThrown",
                                               "Runtime.exceptionRevoked", "Runtime.inspectRequested",
                                               "Page.lifecycleEvent", "Page.frameResized"};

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
        [this](const std::string& method, const std::string& sessionId, const rapidjson::Value& params,
               std::size_t bytes) { OnEvent(method, sessionId, params, bytes); },
        [this](const std::string& head, const std::string& tail, std::size_t bytes) {
            OnOversized(head, tail, bytes);
        },
        UnusedEvents);
    events_ = connection_.get();
    connection_->Connect(process_->Port(), process_->Path(), launch.startLimit);
    browserConnection_ = std::make_unique<DevToolsConnection>(
        [](const std::string&, const std::string&, const rapidjson::Value&, std::size_t) {});
    browserConnection_->Connect(process_->Port(), process_->Path(), launch.startLimit);
}

DevToolsBrowser::~DevToolsBrowser() {
    // Closing the connections first keeps their threads from reporting the browser's end.
    browserConnection_.reset();
    connection_.reset();
    process_.reset();
}

void DevToolsBrowser::CheckAlive() {
    if (connection_->Broken())
        throw BrowserFailure(connection_->BrokenReason());
    if (browserConnection_->Broken())
        throw BrowserFailure(browserConnection_->BrokenReason());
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
        BrowserCall("Browser.getVersion", "{}");
        throw PageFailure(page, std::string("the page did not answer ") + method + " in time");
    }
}

std::optional<std::string> DevToolsBrowser::BrowserCall(const std::string& method, const std::string& params) {
    CheckAlive();
    // No page's events come over this connection, but a page can keep the browser's own thread busy (a flood
    // of title changes reaches it without any event): the answer is waited for a few times a command's time,
    // as long as the browser's process runs and its connection holds.
    auto answering = std::make_shared<std::promise<std::pair<bool, std::optional<std::string>>>>();
    auto answer = answering->get_future();
    browserConnection_->Send(method, params, "", [answering](bool answered, bool ok, const std::string& json) {
        answering->set_value({answered, ok ? std::optional<std::string>(json) : std::nullopt});
    });
    for (int looks = 1; answer.wait_for(commandLimit_) != std::future_status::ready; ++looks) {
        CheckAlive();
        if (looks == BrowserLooks)
            throw BrowserFailure("the browser did not answer " + method + " in time");
    }
    auto [answered, result] = answer.get();
    if (!answered)
        throw BrowserFailure(browserConnection_->BrokenReason());
    return result;
}

void DevToolsBrowser::SendToPage(const std::string& sessionId, const std::string& method,
                                 const std::string& params, bool load, ResultHandler onResult,
                                 std::shared_ptr<LaterAnswer> answer) {
    CheckAlive();
    CheckNotCrashed(sessionId);
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(callMutex_);
        const auto found = documents_.find(sessionId);
        if (found == documents_.end())
            throw BrowserFailure("no page of the session " + sessionId);
        ticket = ++nextTicket_;
        TopDocument& top = found->second;
        top.commands[ticket] =
            TopDocument::Command{method, std::chrono::steady_clock::now() + commandLimit_, load, answer};
        // A navigation waits for the page to have taken the scripts sent before it (which the renderer takes,
        // while the browser starts the navigation at once), so that its document gets them.
        if (method == "Page.navigate" && !top.scriptsPending.empty()) {
            // A later navigation replaces one still kept back.
            if (top.navigation)
                top.commands.erase(top.navigation->ticket);
            top.navigation = Deferred{ticket, params};
            return;
        }
        if (method == "Page.addScriptToEvaluateOnNewDocument")
            top.scriptsPending.insert(ticket);
    }
    SendTracked(sessionId, ticket, method, params, std::move(onResult), std::move(answer));
}

void DevToolsBrowser::SendTracked(const std::string& sessionId, std::uint64_t ticket, const std::string& method,
                                  const std::string& params, ResultHandler onResult,
                                  std::shared_ptr<LaterAnswer> answer) {
    connection_->Send(method, params, sessionId,
                      [this, sessionId, ticket, onResult = std::move(onResult),
                       answer = std::move(answer)](bool answered, bool ok, const std::string& json) {
                          std::optional<Deferred> navigation;
                          {
                              std::lock_guard lock(callMutex_);
                              const auto found = documents_.find(sessionId);
                              if (found != documents_.end()) {
                                  TopDocument& top = found->second;
                                  top.commands.erase(ticket);
                                  top.scriptsPending.erase(ticket);
                                  if (top.scriptsPending.empty() && answered)
                                      navigation = std::exchange(top.navigation, std::nullopt);
                              }
                          }
                          std::optional<std::string> result;
                          if (ok)
                              result = json;
                          if (onResult)
                              onResult(result);
                          else if (answer)
                              answer->Set(result);
                          if (navigation) {
                              try {
                                  SendTracked(sessionId, navigation->ticket, "Page.navigate", navigation->params,
                                              {}, {});
                              } catch (const BrowserFailure&) {
                                  // The connection is gone: the next command says so.
                              }
                          }
                      });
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

void DevToolsBrowser::NoteTraffic(const std::string& sessionId, std::size_t bytes) {
    if (sessionId.empty())
        return;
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
        top.lookCalls += 1 + bytes / TrafficBytes;
        if (top.slowed) {
            if (top.lookCalls > FloodClose && now - top.slowedSince > FloodGrace && !top.flooding) {
                top.flooding = true;
                callArrived_.notify_all();
            }
            return;
        }
        if (top.lookCalls <= FloodCalls)
            return;
        top.slowed = true;
        top.throttled = true;
        top.slowedSince = now;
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

void DevToolsBrowser::OnOversized(const std::string& head, const std::string& tail, std::size_t bytes) {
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
    // What the page costs counts whether the host reads it or not; the session closes the message.
    const std::string sessionId = member("sessionId");
    NoteTraffic(sessionId, bytes);
    // Only a binding call is worth telling of: its method and binding's name open the message, the context's
    // number and the session close it.
    const auto inHead = [&](const std::string& text) { return head.find(text) != std::string::npos; };
    if (!inHead(R"("method":"Runtime.bindingCalled")") ||
        !inHead(std::string(R"("name":")") + BindingName + "\""))
        return;
    const std::string number = member("executionContextId");
    if (number.empty() || sessionId.empty())
        return;
    std::lock_guard lock(callMutex_);
    const auto found = documents_.find(sessionId);
    if (found != documents_.end() && found->second.mainContextNumber != 0 &&
        std::to_string(found->second.mainContextNumber) == number)
        found->second.oversizedCall = true;
}

void DevToolsBrowser::OnEvent(const std::string& method, const std::string& sessionId,
                              const rapidjson::Value& params, std::size_t bytes) {
    NoteTraffic(sessionId, bytes);
    if (method == "Runtime.bindingCalled") {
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
    } else if (method == "Page.frameRequestedNavigation" || method == "Page.frameStartedNavigating" ||
               method == "Page.frameStartedLoading") {
        // The top frame leaves its document: the next one is not held to what this one did, from its very
        // first script on (the slowdown is the page session's, and goes with it to the next renderer).
        bool wasSlowed = false;
        {
            std::lock_guard lock(callMutex_);
            const auto found = documents_.find(sessionId);
            if (found == documents_.end() || devtools::StringMember(params, "frameId") != found->second.frameId)
                return;
            wasSlowed = std::exchange(found->second.slowed, false);
            found->second.lookCalls = 0;
        }
        if (wasSlowed)
            SetSlowdown(sessionId, 1);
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
                // The next document is not held to what the one before did. Its slowdown ended as the top
                // frame left, which reached the renderer of the document being left: ended once more here,
                // should the new document's renderer have taken the slowdown along.
                if (std::exchange(top.throttled, false)) {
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
    const auto created = BrowserCall("Target.createTarget", R"({"url":"about:blank"})");
    if (!created)
        throw BrowserFailure("the browser made no page");
    Page page;
    page.targetId = devtools::StringMember(Parse(*created), "targetId");
    // Attached over the pages' connection, where the page's events come: its answer comes behind what the
    // other pages had the browser send there, which may take longer than a command's time while one of them
    // floods it. It is waited for as long as the browser itself answers over its own connection.
    auto attaching = std::make_shared<std::promise<std::optional<std::string>>>();
    auto attachedLater = attaching->get_future();
    connection_->Send("Target.attachToTarget",
                      R"({"targetId":)" + Quoted(page.targetId) + R"(,"flatten":true})", "",
                      [attaching](bool answered, bool ok, const std::string& json) {
                          attaching->set_value(answered && ok ? std::optional<std::string>(json) : std::nullopt);
                      });
    for (int looks = 1; attachedLater.wait_for(commandLimit_) != std::future_status::ready; ++looks) {
        BrowserCall("Browser.getVersion", "{}");
        if (looks == AttachLooks) {
            BrowserCall("Target.closeTarget", R"({"targetId":)" + Quoted(page.targetId) + "}");
            throw BrowserFailure("the browser did not attach to its new page in time");
        }
    }
    CheckAlive();
    const std::optional<std::string> attached = attachedLater.get();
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
    // The page's first commands are not waited for either: the page takes them in order.
    SendToPage(page.sessionId, "Page.enable", "{}");
    SendToPage(page.sessionId, "Runtime.enable", "{}");
    SendToPage(page.sessionId, "Runtime.addBinding", R"({"name":")" + std::string(BindingName) + R"("})");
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
        const auto top = documents_.find(found->second.sessionId);
        if (top != documents_.end()) {
            // The host waits for nothing more of the page.
            for (auto& [ticket, command] : top->second.commands) {
                if (command.answer)
                    command.answer->Set(std::nullopt);
            }
            documents_.erase(top);
        }
    }
    pages_.erase(found);
    BrowserCall("Target.closeTarget", R"({"targetId":)" + Quoted(targetId) + "}");
}

void DevToolsBrowser::SetViewport(PageId page, int width, int height) {
    // A page has at least one pixel each way, or the browser refuses the size.
    SendToPage(GetPage(page).sessionId, "Emulation.setDeviceMetricsOverride",
               R"({"width":)" + std::to_string(std::max(width, 1)) + R"(,"height":)" +
                   std::to_string(std::max(height, 1)) + R"(,"deviceScaleFactor":1,"mobile":false})");
}

void DevToolsBrowser::Navigate(PageId page, const std::string& url) {
    const std::string sessionId = GetPage(page).sessionId;
    bool wasSlowed = false;
    {
        // The next document is not held to what this one did.
        std::lock_guard lock(callMutex_);
        const auto found = documents_.find(sessionId);
        if (found != documents_.end()) {
            wasSlowed = std::exchange(found->second.slowed, false);
            found->second.lookCalls = 0;
        }
    }
    if (wasSlowed)
        SetSlowdown(sessionId, 1);
    SendToPage(sessionId, "Page.navigate", R"({"url":)" + Quoted(url) + "}", true);
}

void DevToolsBrowser::InstallObject(PageId page, const std::string& objectName,
                                    const std::vector<std::string>& functionNames) {
    const Page& entry = GetPage(page);
    const std::string sessionId = entry.sessionId;
    // The identifiers come with the page's answers, which the host does not wait for. An earlier script whose
    // identifier has not come yet is removed as soon as it comes; the page takes its commands in order, and
    // the later script's object replaces the earlier one's meanwhile.
    const auto scripts = entry.scripts;
    std::string earlier;
    std::uint64_t sent = 0;
    {
        std::lock_guard lock(callMutex_);
        Page::Script& script = (*scripts)[objectName];
        earlier = std::exchange(script.identifier, std::string());
        sent = script.sent = ++nextTicket_;
    }
    if (!earlier.empty())
        SendToPage(sessionId, "Page.removeScriptToEvaluateOnNewDocument",
                   R"({"identifier":)" + Quoted(earlier) + "}", true);
    SendToPage(sessionId, "Page.addScriptToEvaluateOnNewDocument",
               R"({"source":)" + Quoted(ObjectScript(objectName, functionNames)) + "}", true,
               [this, scripts, sessionId, objectName, sent](const std::optional<std::string>& result) {
                   if (!result)
                       return;
                   const std::string identifier = devtools::StringMember(Parse(*result), "identifier");
                   std::lock_guard lock(callMutex_);
                   Page::Script& script = (*scripts)[objectName];
                   if (script.sent == sent) {
                       script.identifier = identifier;
                       return;
                   }
                   try {
                       events_->Send("Page.removeScriptToEvaluateOnNewDocument",
                                     R"({"identifier":)" + Quoted(identifier) + "}", sessionId);
                   } catch (const BrowserFailure&) {
                       // The connection is gone: the next command says so.
                   }
               });
}

void DevToolsBrowser::DeleteCookies() {
    BrowserCall("Storage.clearCookies", "{}");
}

void DevToolsBrowser::Execute(PageId page, const std::string& script) {
    SendToPage(GetPage(page).sessionId, "Runtime.evaluate", R"({"expression":)" + Quoted(script) + "}");
}

std::string DevToolsBrowser::CurrentAddress(PageId page) {
    const std::string sessionId = GetPage(page).sessionId;
    std::lock_guard lock(callMutex_);
    const auto found = documents_.find(sessionId);
    return found != documents_.end() ? found->second.url : std::string();
}

namespace {

// The value of an evaluation's result as JSON text ("null" for none).
std::string EvaluatedValue(const std::optional<std::string>& result) {
    if (!result)
        return "null";
    const auto document = Parse(*result);
    if (!document.IsObject() || document.HasMember("exceptionDetails"))
        return "null";
    const rapidjson::Value* remote = Find(document, "result");
    const rapidjson::Value* value = remote != nullptr ? Find(*remote, "value") : nullptr;
    return value != nullptr ? devtools::Write(*value) : "null";
}

std::string EvaluateParams(const std::string& expression) {
    return R"({"expression":)" + Quoted(expression) + R"(,"returnByValue":true})";
}

} // namespace

std::string DevToolsBrowser::Evaluate(PageId page, const std::string& expression) {
    return EvaluatedValue(Call("Runtime.evaluate", EvaluateParams(expression), GetPage(page).sessionId));
}

std::vector<unsigned char> DevToolsBrowser::Screenshot(PageId page) {
    const auto result = Call("Page.captureScreenshot", R"({"format":"png"})", GetPage(page).sessionId);
    if (!result)
        throw BrowserFailure("the browser made no screenshot");
    return DecodeBase64(devtools::StringMember(Parse(*result), "data"));
}

std::shared_ptr<LaterAnswer> DevToolsBrowser::EvaluateLater(PageId page, const std::string& expression) {
    auto answer = std::make_shared<LaterAnswer>();
    SendToPage(
        GetPage(page).sessionId, "Runtime.evaluate", EvaluateParams(expression), false,
        [answer](const std::optional<std::string>& result) { answer->Set(EvaluatedValue(result)); }, answer);
    return answer;
}

std::shared_ptr<LaterAnswer> DevToolsBrowser::ScreenshotLater(PageId page) {
    auto answer = std::make_shared<LaterAnswer>();
    SendToPage(
        GetPage(page).sessionId, "Page.captureScreenshot", R"({"format":"png"})", false,
        [answer](const std::optional<std::string>& result) {
            if (!result) {
                answer->Set(std::nullopt);
                return;
            }
            try {
                const auto picture = DecodeBase64(devtools::StringMember(Parse(*result), "data"));
                answer->Set(std::string(picture.begin(), picture.end()));
            } catch (const BrowserFailure&) {
                answer->Set(std::nullopt);
            }
        },
        answer);
    return answer;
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
            if (!top.calls.empty() && sessionId != heldSession_)
                return true;
        }
        return false;
    };
    // A page whose renderer crashed, or that sent more than the host takes, and that the host has not been
    // told of.
    const auto failedPage = [this]() -> std::optional<std::pair<std::string, PageId>> {
        for (const auto& [sessionId, top] : documents_) {
            if ((top.crashed && !top.crashTold) || (top.flooding && !top.floodTold)) {
                if (const PageId page = PageOf(sessionId))
                    return std::make_pair(sessionId, page);
            }
        }
        return std::nullopt;
    };
    // The earliest deadline of a command a page has not answered yet.
    const auto firstDeadline = [this] {
        auto first = std::chrono::steady_clock::time_point::max();
        for (const auto& [sessionId, top] : documents_) {
            if (top.overdueTold || PageOf(sessionId) == 0)
                continue;
            for (const auto& [ticket, command] : top.commands)
                first = std::min(first, command.deadline);
        }
        return first;
    };
    for (;;) {
        RawCall raw;
        bool overdue = false;
        {
            std::unique_lock lock(callMutex_);
            callArrived_.wait_until(lock, std::min(deadline, firstDeadline()),
                                    [&] { return anyWaiting() || failedPage(); });
            if (const auto failed = failedPage()) {
                TopDocument& top = documents_.at(failed->first);
                if (top.crashed) {
                    top.crashTold = true;
                    throw PageFailure(failed->second, "the page crashed");
                }
                top.floodTold = true;
                throw PageFailure(failed->second,
                                  "the page kept making the browser send more than the host takes");
            }
            overdue = firstDeadline() <= std::chrono::steady_clock::now();
            if (!overdue) {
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
                    if (!next->second.calls.empty() && next->first != heldSession_)
                        break;
                }
                lastServed_ = next->first;
                TopDocument& top = next->second;
                raw = std::move(top.calls.front());
                top.calls.pop_front();
                top.waitingBytes -= raw.payload.size();
            }
        }
        if (overdue) {
            FailOverduePage();
            continue;
        }
        if (auto call = ReadCall(raw))
            return call;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
}

void DevToolsBrowser::FailOverduePage() {
    PageId page = 0;
    std::string sessionId;
    std::string method;
    bool load = false;
    {
        std::lock_guard lock(callMutex_);
        const auto now = std::chrono::steady_clock::now();
        for (auto& [session, top] : documents_) {
            const PageId id = PageOf(session);
            if (top.overdueTold || id == 0)
                continue;
            for (const auto& [ticket, command] : top.commands) {
                if (command.deadline <= now && method.empty())
                    method = command.method;
                load = load || command.load;
            }
            if (method.empty()) {
                load = false;
                continue;
            }
            top.overdueTold = true;
            page = id;
            sessionId = session;
            break;
        }
    }
    if (page == 0)
        return;
    // A command the page's renderer took along as it crashed.
    CheckNotCrashed(sessionId);
    // A page whose thread is busy does not answer, while the browser does: then that page alone failed. A
    // browser that does not answer either has failed as a whole.
    BrowserCall("Browser.getVersion", "{}");
    throw PageFailure(page, "the page did not answer " + method + " in time", load);
}

void DevToolsBrowser::HoldCalls(std::optional<PageId> page) {
    const auto found = page ? pages_.find(*page) : pages_.end();
    std::lock_guard lock(callMutex_);
    heldSession_ = found != pages_.end() ? found->second.sessionId : std::string();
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
