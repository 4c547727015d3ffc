#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace hostsim {

struct ReportEntry {
    std::string text; // UTF-8
    bool alert = false;
    bool operator==(const ReportEntry& other) const = default;
};

struct ShellOpen {
    std::string verb;
    std::string target;
    bool operator==(const ShellOpen& other) const = default;
};

// What the add-on showed the user or wrote for the developer: the report window, the debug output and the
// requests to the system shell. The debug output and the shell are used from the add-on's threads too.
class OutputLogs {
public:
    void AddReport(ReportEntry entry);
    void AddDebugText(const std::string& text);
    void AddShellOpen(ShellOpen open);

    std::vector<ReportEntry> Reports() const;
    // The report window's lines as texts alone.
    std::vector<std::string> ReportTexts() const;
    // The debug output as one text, in the order it was written.
    std::string DebugText() const;
    std::vector<ShellOpen> ShellOpens() const;

private:
    mutable std::mutex mutex_;
    std::vector<ReportEntry> reports_;
    std::string debugText_;
    std::vector<ShellOpen> shellOpens_;
};

} // namespace hostsim
