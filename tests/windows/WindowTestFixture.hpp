/*
 * Fixture for the window tests: a simulated host rooted in a scratch folder whose window system
 * shows pages in an in-process fake browser engine. The engine and the test share one browser
 * state, so a test can queue page calls, read answers and mark the browser dead. Window looks a
 * window up by id and throws std::logic_error when there is none. The size helpers format width
 * and height as "WxH".
 */
#pragma once

#include "fakes/FakeBrowserEngine.hpp"

#include "hostsim/ScratchFolder.hpp"
#include "hostsim/SimulatedHost.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A simulated host whose windows show their pages in the in-process fake browser.
class WindowTest : public ::testing::Test {
protected:
    // The engine is given the shared state, so pages it loads are visible to the test through
    // browser.
    WindowTest() { host.Windows().UseBrowser(std::make_unique<zvtest::FakeBrowserEngine>(browser)); }

    hostsim::WindowSystem& Windows() { return host.Windows(); }
    const hostsim::WindowState& Window(Int32 id) {
        const auto* window = Windows().Find(id);
        if (window == nullptr)
            throw std::logic_error("no window " + std::to_string(id));
        return *window;
    }
    // Browser and item are read at index 1; at() throws std::out_of_range when the window has none
    // there.
    const hostsim::BrowserItemState& BrowserOf(Int32 id) { return Window(id).browsers.at(1); }
    std::string Size(Int32 width, Int32 height) {
        return std::to_string(width) + "x" + std::to_string(height);
    }
    std::string ClientSize(Int32 id) { return Size(Window(id).width, Window(id).height); }
    std::string MinSize(Int32 id) { return Size(Window(id).minWidth, Window(id).minHeight); }
    std::string ItemSize(Int32 id) {
        return Size(Window(id).items.at(1).width, Window(id).items.at(1).height);
    }
    std::vector<std::string> Reports() const { return host.Outputs().ReportTexts(); }

    hostsim::ScratchFolder scratch;
    // Members are built in declaration order, so the scratch folder exists before the host is
    // given its path.
    hostsim::SimulatedHost host{scratch.Path()};
    std::shared_ptr<zvtest::FakeBrowserEngine::State> browser =
        std::make_shared<zvtest::FakeBrowserEngine::State>();
};
