#pragma once

#include "hostsim/browser/BrowserEngine.hpp"
#include "hostsim/browser/ChromiumProcess.hpp"

#include <rapidjson/document.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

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
// No page ends the browser or holds the host: a message larger than the connection keeps is dropped, a
// page's dialog (alert(), confirm()) is dismissed at once, and the host takes waiting calls by turns, one
// document after another, so a page that calls without end takes only its turn. Commands to a page are sent
// without waiting for it: a page that does not answer one in time, or whose renderer crashes, fails as that
// page alone (PageFailure, from WaitForCall). The browser's own commands go over a connection of their own,
// which no page's traffic fills. What a page makes the browser send (its calls, events such as console
// messages, and their bytes) is counted: a page that sends more than the host could ever read is slowed down
// in the browser until it has been quiet for a while or its top frame moves to its next document, and one that
// goes on at that rate while slowed down is closed.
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
    std::shared_ptr<LaterAnswer> EvaluateLater(PageId page, const std::string& expression) override;
    std::shared_ptr<LaterAnswer> ScreenshotLater(PageId page) override;
    std::optional<PageCall> WaitForCall(std::chrono::milliseconds wait) override;
    void HoldCalls(std::optional<PageId> page) override;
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
        // Per object, the latest script sent for it and its identifier once the page's answer told it
        // (shared with the handler of the answer, which may come late).
        struct Script {
            std::uint64_t sent = 0;
            std::string identifier;
        };
        std::shared_ptr<std::map<std::string, Script>> scripts = std::make_shared<std::map<std::string, Script>>();
    };
    struct RawCall {
        std::string sessionId;
        // The unique id of the calling document's context and its address when it called.
        std::string document;
        std::string address;
        std::string payload;
    };

    // A command to the page's session, waited for; the page's failure is PageFailure.
    std::optional<std::string> Call(const std::string& method, const std::string& params,
                                    const std::string& sessionId);
    // A command of the browser's own, over its own connection; throws BrowserFailure when it is not answered.
    std::optional<std::string> BrowserCall(const std::string& method, const std::string& params);
    // Sends a command to the page's session without waiting: its result (nothing on an error) goes to
    // `onResult` on the connection's thread, and when the page does not answer in time, WaitForCall fails
    // the page. `load` marks a command of the loading of the page's next document.
    using ResultHandler = std::function<void(const std::optional<std::string>& result)>;
    void SendToPage(const std::string& sessionId, const std::string& method, const std::string& params,
                    bool load = false, ResultHandler onResult = {}, std::shared_ptr<LaterAnswer> answer = {});
    const Page& GetPage(PageId page) const;
    void OnEvent(const std::string& method, const std::string& sessionId, const rapidjson::Value& params,
                 std::size_t bytes);
    // A message too large to keep, or left unread: it counts against its page, and when it was a binding call
    // of the page's top document, that page is told.
    void OnOversized(const std::string& head, const std::string& tail, std::size_t bytes);
    // Queues the binding call of the context numbered so when it is the session's top document's.
    void TakeBindingCall(const std::string& sessionId, long long contextNumber, std::string payload);
    // Counts what the page made the browser send (one message of the size), slows down a page that sends
    // too much and marks one that goes on while slowed down.
    void NoteTraffic(const std::string& sessionId, std::size_t bytes);
    void SetSlowdown(const std::string& sessionId, int rate);
    void CheckAlive();
    // Throws PageFailure for a page that has not answered a command in time (BrowserFailure when the
    // browser does not answer either).
    void FailOverduePage();
    // Throws PageFailure for the session's page when its renderer crashed.
    void CheckNotCrashed(const std::string& sessionId);
    PageId PageOf(const std::string& sessionId) const;
    std::optional<PageCall> ReadCall(const RawCall& raw) const;

    std::chrono::milliseconds commandLimit_;
    std::unique_ptr<ChromiumProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    // The browser's own commands (pages made and closed, cookies, whether it answers at all).
    std::unique_ptr<DevToolsConnection> browserConnection_;
    // The same connection, for what its own thread sends while handling an event: that thread ends inside
    // the connection's destructor, after `connection_` has already let go of it.
    DevToolsConnection* events_ = nullptr;
    std::map<PageId, Page> pages_;
    PageId nextPage_ = 1;

    // A command kept back until the page answered those before it.
    struct Deferred {
        std::uint64_t ticket = 0;
        std::string params;
    };
    // Sends the command whose ticket the page's commands hold (on any thread).
    void SendTracked(const std::string& sessionId, std::uint64_t ticket, const std::string& method,
                     const std::string& params, ResultHandler onResult, std::shared_ptr<LaterAnswer> answer);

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
        // What the page made the browser send in the current look (messages, and a unit per TrafficBytes),
        // the last message's time, whether the page's renderer is slowed down for sending too much, since
        // when, and whether it went on at that rate while slowed down (`floodTold` once the host was told).
        std::chrono::steady_clock::time_point lookStart;
        std::size_t lookCalls = 0;
        std::chrono::steady_clock::time_point lastBindingCall;
        bool slowed = false;
        std::chrono::steady_clock::time_point slowedSince;
        // A slowdown was sent since the top frame's last new document.
        bool throttled = false;
        bool flooding = false;
        bool floodTold = false;
        // The commands sent to the page and not answered yet, by ticket: their method, their deadline,
        // whether they load the next document, and the answer the host waits for.
        struct Command {
            std::string method;
            std::chrono::steady_clock::time_point deadline;
            bool load = false;
            std::shared_ptr<LaterAnswer> answer;
        };
        std::map<std::uint64_t, Command> commands;
        // The scripts for new documents sent and not yet answered, and the navigation that waits for them.
        std::set<std::uint64_t> scriptsPending;
        std::optional<Deferred> navigation;
        bool overdueTold = false;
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
    // The session whose calls wait while the host waits for its page's answer.
    std::string heldSession_;
    std::uint64_t nextTicket_ = 0;
};

} // namespace hostsim
