#pragma once

#include "controllers/IBrowserWindow.hpp"

#include <functional>
#include <ostream>
#include <string>

namespace hostsim::cli {

// A browser window of the command-line host: a modal dialog without a screen. Showing it prints that it
// opened and what its page would ask for, then it closes at once, as a user who read it would close it.
class ConsoleWindow final : public zorvane::xdWebEngine::IBrowserWindow {
public:
    // `label` names the window in the printed lines ("window 5"); `page` gives the line the page would
    // print once loaded.
    ConsoleWindow(std::ostream& out, std::string label, std::function<std::string()> page);
    ~ConsoleWindow() = default;
    ConsoleWindow(const ConsoleWindow&) = delete;
    ConsoleWindow& operator=(const ConsoleWindow&) = delete;

    void Prepare() override {}
    void Open(const GS::UniString& url, short width, short height, const GS::UniString& title) override;
    void Resize(short width, short height) override;
    void Navigate(const GS::UniString& url, const GS::UniString* suffix) override;
    void SetTitle(const GS::UniString& title) override;
    void DeleteAllCookies() override {}
    bool ForwardToBrowser(const GS::UniString&) override { return false; }
    bool IsVisible() override { return visible_; }
    bool Show() override;
    bool Close() override;

private:
    std::ostream& out_;
    std::string label_;
    std::function<std::string()> page_;
    std::string url_;
    std::string title_;
    short width_ = 0;
    short height_ = 0;
    bool visible_ = false;
};

} // namespace hostsim::cli
