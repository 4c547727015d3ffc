#pragma once

#include "hostsim/browser/BrowserEngine.hpp"
#include "hostsim/browser/ChromiumProcess.hpp"

#include <rapidjson/document.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace hostsim {

// Boost.Beast stays inside the connection's own files.
class DevToolsConnection;

// The simulated host's browser engine: one headless Chromium, driven over its DevTools protocol, with one
// page target per browser item. An installed object is a script that runs before the top document's own
// scripts (frames inside the page get nothing); its functions hand their calls to the host through a
// binding and get their answers through an evaluation in the calling document.
//
// A call belongs to the document the browser names with it: the binding call carries the number of the
// script context it came from, and a call is taken only when that is the window's top document's main
// context as the browser's own context events tell it, at the moment the call arrives. Calls from any other
// context (frames, a document that has gone) are dropped as they come. The calls a document keeps waiting
// are its own, bounded per document and dropped with it when the window's next document comes, so no page
// is asked about another's calls and the next page's calls wait behind nothing. Answers go by the context's
// unique id, to the calling document alone, and are sent without waiting on the page.
//
// No page ends the browser: a message larger than the connection keeps is dropped, a page's dialog
// (alert(), confirm()) is dismissed at once, a page that does not answer a command in time or whose
// renderer crashes fails as that page alone (PageFailure), and the host takes waiting calls by turns, one
// document after another, so a page that calls without end takes only its turn. A page that calls faster than
// the host could ever read is slowed down in the browser until it calls no more.
class DevToolsBrowser : public BrowserEngine {
public:
    // Starts the browser; throws BrowserFailure when it cannot be started or reached in time.
    explicit DevToolsBrowser(const ChromiumLaunch& launch,
                             std::chrono::milliseconds commandLimit = std::chrono::seconds(15));
    ~DevToolsBrowser() override;

    PageId OpenPage(int width, int height) override;
    void ClosePage(PageId page) override;
    void SetViewport(PageId page, int width, int height) override;
    void Navigate(PageId page, const std::string& url) override;
    void InstallObject(PageId page, const std::string& objectName,
                       const std::vector<std::string>& functionNames) override;
    void DeleteCookies() override;
    void Execute(PageId page, const std::string& script) override;
    std::string CurrentAddress(PageId page) override;
    std::string Evaluate(PageId page, const std::string& expression) override;
    std::vector<unsigned char> Screenshot(PageId page) override;
    std::optional<PageCall> WaitForCall(std::chrono::milliseconds wait) override;
    std::vector<PageId> TakePagesThatLostCalls() override;
    std::vector<PageId> TakePagesThatSentOversizedCalls() override;
    void Answer(const PageCall& call, const PageValue& answer) override;

    // The script that makes the object in a document (exposed for its test).
    static std::string ObjectScript(const std::string& objectName,
                                    const std::vector<std::string>& functionNames);

private:
    struct Page {
        std::string targetId;
        std::string sessionId;
        std::map<std::string, std::string> scriptIds;
    };
    struct RawCall {
        std::string sessionId;
        // The unique id of the calling document's context and its address when it called.
        std::string document;
        std::string address;
        std::string payload;
    };

    std::optional<std::string> Call(const std::string& method, const std::string& params,
                                    const std::string& sessionId = "");
    const Page& GetPage(PageId page) const;
    void OnEvent(const std::string& method, const std::string& sessionId, const rapidjson::Value& params);
    // A message too large to keep: when it was a binding call of a page's top document, that page is told.
    void OnOversized(const std::string& head, const std::string& tail);
    // Queues the binding call of the context numbered so when it is the session's top document's.
    void TakeBindingCall(const std::string& sessionId, long long contextNumber, std::string payload);
    // Counts the page's binding call and slows a page down that calls too often.
    void NoteBindingCall(const std::string& sessionId);
    void SetSlowdown(const std::string& sessionId, int rate);
    void CheckAlive();
    // Throws PageFailure for the session's page when its renderer crashed.
    void CheckNotCrashed(const std::string& sessionId);
    PageId PageOf(const std::string& sessionId) const;
    std::optional<PageCall> ReadCall(const RawCall& raw) const;

    std::chrono::milliseconds commandLimit_;
    std::unique_ptr<ChromiumProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    // The same connection, for what its own thread sends while handling an event: that thread ends inside
    // the connection's destructor, after `connection_` has already let go of it.
    DevToolsConnection* events_ = nullptr;
    std::map<PageId, Page> pages_;
    PageId nextPage_ = 1;

    // What the browser's events tell of a page's top document, kept per session by the connection's thread.
    struct TopDocument {
        // The page's own frame id: the top frame of a page target carries the target's id.
        std::string frameId;
        std::string url;
        // The unique id of the top frame's newest main-world script context (isolated worlds and frames
        // excluded), and its origin; empty while the frame has none.
        std::string mainContext;
        std::string mainOrigin;
        // That context's number, which its binding calls name it by; 0 while the frame has none.
        long long mainContextNumber = 0;
        // The top document's calls waiting for the host, and their payloads' bytes.
        std::deque<RawCall> calls;
        std::size_t waitingBytes = 0;
        // Calls were dropped for want of room, or for their size; `...Told` once the host was told.
        bool lostCalls = false;
        bool lossTold = false;
        bool oversizedCall = false;
        bool oversizedTold = false;
        // The binding calls of the page's contexts in the current look, the last call's time, and whether
        // the page's renderer is slowed down for calling too often.
        std::chrono::steady_clock::time_point lookStart;
        std::size_t lookCalls = 0;
        std::chrono::steady_clock::time_point lastBindingCall;
        bool slowed = false;
        // The page's renderer crashed; `crashTold` once the host was told.
        bool crashed = false;
        bool crashTold = false;
    };
    // The pages whose top document had `happened` set and not yet `told`, now marked told.
    std::vector<PageId> TakePagesToTell(bool TopDocument::*happened, bool TopDocument::*told);
    // A new top document: the calls of the one before go with it.
    static void Replace(TopDocument& top, std::string context, std::string origin, long long number);

    std::mutex callMutex_;
    std::map<std::string, TopDocument> documents_;
    std::condition_variable callArrived_;
    // The session whose call the host took last: the next call comes from the next session that has one.
    std::string lastServed_;
};

} // namespace hostsim
