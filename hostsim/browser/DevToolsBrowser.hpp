#pragma once

#include "hostsim/browser/BrowserEngine.hpp"
#include "hostsim/browser/ChromiumProcess.hpp"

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
// A call belongs to the document that made it. The binding reaches every frame, and the context number it
// names the caller by is reused across renderer processes (a window that changes site shows its next
// document under the same number while the last one still runs its unload handlers), so the number proves
// nothing. Each document marks its calls with a secret of its own; a call is taken only when the window's
// top document, addressed by its context's unique id, confirms the mark as its own, and its answer goes to
// that unique id alone. A call whose document is gone, or no longer the top document, is dropped. Calls
// from any other context in the top document's process (its frames) are dropped as they come, without
// asking, and a page keeps at most a bounded number of calls waiting for the host.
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
        std::string payload;
    };

    std::optional<std::string> Call(const std::string& method, const std::string& params,
                                    const std::string& sessionId = "");
    const Page& GetPage(PageId page) const;
    void OnEvent(const std::string& method, const std::string& sessionId, const std::string& params);
    void CheckAlive();
    // The call as the page's top document confirms it; nothing when it is not that document's call.
    std::optional<PageCall> TakeCall(const RawCall& raw);

    std::chrono::milliseconds commandLimit_;
    std::unique_ptr<ChromiumProcess> process_;
    std::unique_ptr<DevToolsConnection> connection_;
    std::map<PageId, Page> pages_;
    PageId nextPage_ = 1;

    // What the browser's events tell of a page's top document, kept per session by the connection's thread.
    struct TopDocument {
        // The page's own frame id: the top frame of a page target carries the target's id.
        std::string frameId;
        std::string url;
        // The unique id of the top frame's newest main-world script context (isolated worlds and frames
        // excluded); empty while the frame has none.
        std::string mainContext;
        // That context's number, which its binding calls name it by; 0 while the frame has none. Numbers are
        // reused across processes, so a match only lets a call on to the document's own mark check.
        long long mainContextNumber = 0;
        // The calls of this page waiting in calls_, and their payloads' bytes.
        std::size_t waitingCalls = 0;
        std::size_t waitingBytes = 0;
        // Calls were dropped for want of room; `lossTold` once the host was told.
        bool lostCalls = false;
        bool lossTold = false;
    };

    std::mutex callMutex_;
    std::map<std::string, TopDocument> documents_;
    std::condition_variable callArrived_;
    std::deque<RawCall> calls_;
    std::optional<std::string> crashed_;
};

} // namespace hostsim
