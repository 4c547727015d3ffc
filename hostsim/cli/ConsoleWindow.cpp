/*
 * Keeps the last address, title and size a host gives a console window. When the host shows it, it
 * prints them and the page's line to the stream, then reports the window closed, so each Show
 * opens and closes it in one call.
 */
#include "hostsim/cli/ConsoleWindow.hpp"

#include <utility>

namespace hostsim::cli {

ConsoleWindow::ConsoleWindow(std::ostream& out, std::string label, std::function<std::string()> page)
    : IBrowserWindow(false), out_(out), label_(std::move(label)), page_(std::move(page)) {}

void ConsoleWindow::Open(const GS::UniString& url, short width, short height, const GS::UniString& title) {
    url_ = url.ToUtf8();
    title_ = title.ToUtf8();
    width_ = width;
    height_ = height;
}

void ConsoleWindow::Resize(short width, short height) {
    width_ = width;
    height_ = height;
}

void ConsoleWindow::Navigate(const GS::UniString& url, const GS::UniString* suffix) {
    // A given suffix is joined straight onto the address, with no separator between them.
    url_ = url.ToUtf8() + (suffix != nullptr ? suffix->ToUtf8() : std::string());
}

void ConsoleWindow::SetTitle(const GS::UniString& title) {
    title_ = title.ToUtf8();
}

bool ConsoleWindow::Show() {
    visible_ = true;
    out_ << label_ << " shown: \"" << title_ << "\", " << width_ << "x" << height_ << ", page " << url_
         << "\n";
    if (page_)
        out_ << label_ << " page: " << page_() << "\n";
    visible_ = false;
    out_ << label_ << " closed" << std::endl;
    return true;
}

bool ConsoleWindow::Close() {
    visible_ = false;
    return true;
}

} // namespace hostsim::cli
