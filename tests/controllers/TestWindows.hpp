#pragma once

#include "controllers/IBrowserWindow.hpp"
#include "controllers/PaletteIdentifiers.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvane::testing {

using CallLog = std::vector<std::string>;

// A browser window that writes every call it receives to a shared log, one line each, prefixed with its
// name. A persistent one behaves like a palette (Show and Close toggle its visibility); any other like a
// modal dialog, whose Show runs `whileShown` as the page would run inside the modal loop.
class TestWindow final : public zorvane::xdWebEngine::IBrowserWindow {
public:
    TestWindow(std::string name, bool persistent, std::shared_ptr<CallLog> log)
        : IBrowserWindow(persistent), name(std::move(name)), log(std::move(log)) {
        Write("made");
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    ~TestWindow() { Write("destroyed"); }

    void Prepare() override { Write("prepare"); }
    void Open(const GS::UniString& url, short width, short height, const GS::UniString& title) override {
        Write("open " + url.ToUtf8() + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
              title.ToUtf8());
        if (failOpen)
            throw std::runtime_error("the window cannot open");
    }
    void Resize(short width, short height) override {
        Write("resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    void Navigate(const GS::UniString& url, const GS::UniString* suffix) override {
        Write("navigate " + url.ToUtf8() + (suffix != nullptr ? " + " + suffix->ToUtf8() : ""));
    }
    void SetTitle(const GS::UniString& title) override { Write("title " + title.ToUtf8()); }
    void DeleteAllCookies() override { Write("delete cookies"); }
    bool ForwardToBrowser(const GS::UniString& script) override {
        Write("forward " + script.ToUtf8());
        return true;
    }
    bool IsVisible() override { return visible; }
    bool Show() override {
        if (isPersistent()) {
            if (visible)
                return false;
            visible = true;
            Write("show");
            return true;
        }
        Write("show");
        visible = true;
        if (whileShown)
            whileShown();
        visible = false;
        Write("closed");
        return true;
    }
    bool Close() override {
        if (isPersistent() && !visible)
            return false;
        visible = false;
        Write("close");
        return true;
    }

    // Runs inside a modal showing, as the page's calls would.
    std::function<void()> whileShown;
    bool failOpen = false;

private:
    void Write(const std::string& line) { log->push_back(name + " " + line); }

    std::string name;
    std::shared_ptr<CallLog> log;
    bool visible = false;
};

} // namespace zorvane::testing
