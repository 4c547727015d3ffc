#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace hostsim {

// A browser engine's failure: it did not start, died, or did not answer within its time limit.
class BrowserFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using PageId = int;

// One page alone failed (it did not answer in time, its renderer crashed, or it sent more than the host
// takes) while the browser itself goes on: the host gives up that page and keeps the others. `LoadLost`: the
// page did not take the load of its next document that the host had sent it, which a new page can take.
class PageFailure : public BrowserFailure {
public:
    PageFailure(PageId page, const std::string& what, bool loadLost = false)
        : BrowserFailure(what), page_(page), loadLost_(loadLost) {}
    PageId Page() const { return page_; }
    bool LoadLost() const { return loadLost_; }

private:
    PageId page_;
    bool loadLost_;
};

// A value passed between a page and the host.
struct PageValue {
    // Unreadable: the page passed text that is not valid Unicode (such as a lone surrogate); NotJson: the
    // argument did not come as JSON text at all (a page that called the engine's binding by hand). Either
    // way there is no value to hand on.
    enum Kind { Missing, Undefined, String, Bool, Number, Unreadable, NotJson };
    Kind kind = Missing;
    std::string text; // UTF-8
    bool flag = false;
    double number = 0.0;

    bool operator==(const PageValue& other) const = default;
};

// A page's call of a function of an object that the host installed in it.
struct PageCall {
    PageId page = 0;
    std::string objectName;
    std::string functionName;
    PageValue argument;
    // Identifies the call towards the engine when it is answered.
    std::uint64_t callId = 0;
    // The document that made the call, as the engine names it: its answer goes there and nowhere else.
    std::string document;
    // That document's address when it made the call (UTF-8), which need not be what the window shows by
    // the time the call is handled.
    std::string documentAddress;
};

// An answer a page gives later: the engine sets it once, when the page answered, failed or went; the host
// looks in on it while it serves the other pages.
class LaterAnswer {
public:
    bool Ready() const {
        std::lock_guard lock(mutex_);
        return ready_;
    }
    // The answer once ready: nothing when the page failed or went, or gave no value.
    std::optional<std::string> Value() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // The first setting counts.
    void Set(std::optional<std::string> value) {
        std::lock_guard lock(mutex_);
        if (ready_)
            return;
        ready_ = true;
        value_ = std::move(value);
    }

private:
    mutable std::mutex mutex_;
    bool ready_ = false;
    std::optional<std::string> value_;
};

// What the simulated host needs of the browser engine behind its browser items: pages, their addresses,
// objects installed into their top documents, and the calls their scripts make. Every operation may throw
// BrowserFailure; none waits without a time limit.
class BrowserEngine {
public:
    virtual ~BrowserEngine() = default;

    virtual PageId OpenPage(int width, int height) = 0;
    virtual void ClosePage(PageId page) = 0;
    virtual void SetViewport(PageId page, int width, int height) = 0;
    // Starts loading the address (reloading when it is the current one); does not wait for the load.
    virtual void Navigate(PageId page, const std::string& url) = 0;
    // From the next document on, `window[objectName]` holds the functions, each answering a Promise that
    // Answer resolves. Replaces an object installed earlier under the name.
    virtual void InstallObject(PageId page, const std::string& objectName,
                               const std::vector<std::string>& functionNames) = 0;
    virtual void DeleteCookies() = 0;
    virtual void Execute(PageId page, const std::string& script) = 0;
    // The address of the page's top document as it is now (it may have moved on from the address loaded);
    // empty before the first document.
    virtual std::string CurrentAddress(PageId page) = 0;
    // The expression's value in the page as JSON text ("null" for undefined).
    virtual std::string Evaluate(PageId page, const std::string& expression) = 0;
    virtual std::vector<unsigned char> Screenshot(PageId page) = 0;
    // The same without waiting for the page: the value (the picture's bytes) comes in the answer. A page
    // that does not answer in time fails as that page (from WaitForCall), and the answer is set empty.
    virtual std::shared_ptr<LaterAnswer> EvaluateLater(PageId page, const std::string& expression) {
        auto answer = std::make_shared<LaterAnswer>();
        answer->Set(Evaluate(page, expression));
        return answer;
    }
    virtual std::shared_ptr<LaterAnswer> ScreenshotLater(PageId page) {
        auto answer = std::make_shared<LaterAnswer>();
        const auto picture = Screenshot(page);
        answer->Set(std::string(picture.begin(), picture.end()));
        return answer;
    }

    // The next call a page's top document made, waiting at most `wait` for one. Calls from frames inside
    // the page, from a document that is gone or no longer the page's top document, never come here. Calls
    // passed over still count against `wait`: a page that calls without end cannot hold the host here.
    virtual std::optional<PageCall> WaitForCall(std::chrono::milliseconds wait) = 0;
    // While set, WaitForCall passes over the page's calls, which wait for it (the host waits for that page's
    // answer meanwhile and serves the others).
    virtual void HoldCalls(std::optional<PageId> page) { (void)page; }
    // The pages that made calls faster than the host took them, so that the engine dropped calls beyond
    // the number it keeps waiting per page; each page is told once in its life.
    virtual std::vector<PageId> TakePagesThatLostCalls() = 0;
    // The pages whose top document made a call larger than the engine takes, which it dropped unanswered;
    // each page is told once in its life.
    virtual std::vector<PageId> TakePagesThatSentOversizedCalls() = 0;
    // Delivers the answer into the document that made the call; when that document is gone, nowhere. Does
    // not wait for the page: a page that is busy gets the answer once it is free.
    virtual void Answer(const PageCall& call, const PageValue& answer) = 0;
};

} // namespace hostsim
