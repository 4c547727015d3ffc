#pragma once

#include "hostsim/browser/BrowserEngine.hpp"
#include "hostsim/browser/ChromiumProcess.hpp"

#include <condition_variable>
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
// binding and get their answers through an evaluation in the calling document. The binding reaches every
// frame, so only calls from the top document's main world are taken.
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
        std::int64_t context = 0;
    };

    std::optional<std::string> Call(const std::string& method, const std::string& params,
                                    const std::string& sessionId = "");
    const Page& GetPage(PageId page) const;
    void OnEvent(const std::string& method, const std::string& sessionId, const std::string& params);
    void CheckAlive();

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
        // The top frame's main-world script contexts still alive (isolated worlds and frames excluded).
        std::set<std::int64_t> contexts;
    };

    std::mutex callMutex_;
    std::map<std::string, TopDocument> documents_;
    std::condition_variable callArrived_;
    std::deque<RawCall> calls_;
    std::optional<std::string> crashed_;
};

} // namespace hostsim
