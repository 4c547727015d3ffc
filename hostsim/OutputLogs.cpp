/*
 * Collects the report lines, the debug text and the shell requests under one mutex, so that the
 * add-on's threads can append while tests read. Each getter copies its collection under the lock,
 * so the caller gets a snapshot that later additions leave unchanged.
 */
#include "hostsim/OutputLogs.hpp"

namespace hostsim {

void OutputLogs::AddReport(ReportEntry entry) {
    std::lock_guard lock(mutex_);
    reports_.push_back(std::move(entry));
}

void OutputLogs::AddDebugText(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Appended as is, with no separator, so the text keeps every write whole and in order.
    debugText_ += text;
}

void OutputLogs::AddShellOpen(ShellOpen open) {
    std::lock_guard lock(mutex_);
    shellOpens_.push_back(std::move(open));
}

std::vector<ReportEntry> OutputLogs::Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<std::string> OutputLogs::ReportTexts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> texts;
    for (const ReportEntry& report : reports_)
        texts.push_back(report.text);
    return texts;
}

std::string OutputLogs::DebugText() const {
    std::lock_guard lock(mutex_);
    return debugText_;
}

std::vector<ShellOpen> OutputLogs::ShellOpens() const {
    std::lock_guard lock(mutex_);
    return shellOpens_;
}

} // namespace hostsim
