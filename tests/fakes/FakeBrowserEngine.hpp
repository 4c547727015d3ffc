#pragma once

#include "hostsim/browser/BrowserEngine.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// An in-process browser engine for tests: pages are records of what the host asked of them, and a test
// plays a page's script by queueing its calls (at once, or from onNavigate when a page loads).
class FakeBrowserEngine : public hostsim::BrowserEngine {
public:
    struct Page {
        std::vector<std::string> navigations;
        // Object name -> its function names, as installed last.
        std::map<std::string, std::vector<std::string>> objects;
        int installs = 0;
        int width = 0;
        int height = 0;
        bool closed = false;
        // Where the page went on its own (a link, a script), after the host's last navigation.
        std::string movedTo;
    };
    struct Answered {
        hostsim::PageCall call;
        hostsim::PageValue answer;
    };
    // Shared with the test, which keeps looking after the host took the engine.
    struct State {
        std::map<hostsim::PageId, Page> pages;
        std::deque<hostsim::PageCall> calls;
        // Pages the engine says lost calls, handed over at the next ask.
        std::vector<hostsim::PageId> pagesThatLostCalls;
        // Pages the engine says sent a call too large to take, handed over at the next ask.
        std::vector<hostsim::PageId> pagesThatSentOversizedCalls;
        std::vector<Answered> answers;
        int cookieDeletions = 0;
        // Every operation from now on throws BrowserFailure (the browser died).
        bool dead = false;
        // Pages whose thread is held: evaluating in them fails as that page alone.
        std::vector<hostsim::PageId> stuckPages;
        // Pages whose renderer crashed, told as that page's failure when the host next waits for calls.
        std::vector<hostsim::PageId> crashedPages;
        // Called after each navigation, as the loaded page's script would run.
        std::function<void(hostsim::PageId page, const std::string& url)> onNavigate;
        std::uint64_t nextCall = 1;

        // A call of the page's document as it is now: it names that document's address.
        void QueueCall(hostsim::PageId page, const std::string& function, hostsim::PageValue argument = {}) {
            hostsim::PageCall call;
            call.page = page;
            call.objectName = "ACAPI";
            call.functionName = function;
            call.argument = std::move(argument);
            call.callId = nextCall++;
            const auto shown = pages.find(page);
            if (shown != pages.end()) {
                call.document = std::to_string(page) + "/" + std::to_string(shown->second.navigations.size());
                call.documentAddress = !shown->second.movedTo.empty()      ? shown->second.movedTo
                                       : shown->second.navigations.empty() ? std::string()
                                                                           : shown->second.navigations.back();
            }
            calls.push_back(call);
        }
        // The page that loaded this address last.
        hostsim::PageId PageShowing(const std::string& url) const {
            hostsim::PageId found = 0;
            for (const auto& [id, page] : pages) {
                if (!page.closed && !page.navigations.empty() && page.navigations.back() == url)
                    found = id;
            }
            return found;
        }
    };

    explicit FakeBrowserEngine(std::shared_ptr<State> state) : state_(std::move(state)) {}

    hostsim::PageId OpenPage(int width, int height) override {
        Check();
        const hostsim::PageId id = static_cast<hostsim::PageId>(state_->pages.size()) + 1;
        state_->pages[id] = Page{{}, {}, 0, width, height, false, {}};
        return id;
    }
    void ClosePage(hostsim::PageId page) override {
        Check();
        state_->pages.at(page).closed = true;
    }
    void SetViewport(hostsim::PageId page, int width, int height) override {
        Check();
        state_->pages.at(page).width = width;
        state_->pages.at(page).height = height;
    }
    void Navigate(hostsim::PageId page, const std::string& url) override {
        Check();
        state_->pages.at(page).navigations.push_back(url);
        state_->pages.at(page).movedTo.clear();
        if (state_->onNavigate)
            state_->onNavigate(page, url);
    }
    void InstallObject(hostsim::PageId page, const std::string& objectName,
                       const std::vector<std::string>& functionNames) override {
        Check();
        state_->pages.at(page).objects[objectName] = functionNames;
        ++state_->pages.at(page).installs;
    }
    void DeleteCookies() override {
        Check();
        ++state_->cookieDeletions;
    }
    void Execute(hostsim::PageId, const std::string&) override { Check(); }
    // The address last loaded, unless a test has the page move on by itself.
    std::string CurrentAddress(hostsim::PageId page) override {
        Check();
        const Page& shown = state_->pages.at(page);
        if (!shown.movedTo.empty())
            return shown.movedTo;
        return shown.navigations.empty() ? std::string() : shown.navigations.back();
    }
    std::string Evaluate(hostsim::PageId page, const std::string&) override {
        Check();
        if (std::find(state_->stuckPages.begin(), state_->stuckPages.end(), page) != state_->stuckPages.end())
            throw hostsim::PageFailure(page, "the page did not answer Runtime.evaluate in time");
        return "null";
    }
    std::vector<unsigned char> Screenshot(hostsim::PageId) override {
        Check();
        return {0x89, 'P', 'N', 'G'};
    }
    std::optional<hostsim::PageCall> WaitForCall(std::chrono::milliseconds) override {
        Check();
        if (!state_->crashedPages.empty()) {
            const hostsim::PageId page = state_->crashedPages.front();
            state_->crashedPages.erase(state_->crashedPages.begin());
            throw hostsim::PageFailure(page, "the page crashed");
        }
        if (state_->calls.empty())
            return std::nullopt;
        hostsim::PageCall call = state_->calls.front();
        state_->calls.pop_front();
        return call;
    }
    std::vector<hostsim::PageId> TakePagesThatLostCalls() override {
        Check();
        return std::exchange(state_->pagesThatLostCalls, {});
    }
    std::vector<hostsim::PageId> TakePagesThatSentOversizedCalls() override {
        Check();
        return std::exchange(state_->pagesThatSentOversizedCalls, {});
    }
    void Answer(const hostsim::PageCall& call, const hostsim::PageValue& answer) override {
        Check();
        state_->answers.push_back(Answered{call, answer});
    }

private:
    void Check() const {
        if (state_->dead)
            throw hostsim::BrowserFailure("the fake browser died");
    }
    std::shared_ptr<State> state_;
};

} // namespace zvtest
