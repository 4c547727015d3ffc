#include "hostsim/cli/ImportReport.hpp"

#include "HostInterface/FourCharCode.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim::cli {

namespace {

void AppendTree(const fs::path& folder, int depth, std::string& text) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        const bool folderEntry = entry.is_directory(ec) && !entry.is_symlink(ec);
        text += std::string(static_cast<std::size_t>(depth) * 2, ' ') + entry.path().filename().string() +
                (folderEntry ? "/" : "") + "\n";
        if (folderEntry)
            AppendTree(entry.path(), depth + 1, text);
    }
}

// What a section holds, in a few words: its text for the short text sections, its MIME type for the
// preview, its size in lines for the master script.
std::string SectionSummary(const StoredSection& section) {
    const std::string type = FourCharCodeText(section.type);
    if (type == "CTXT" || type == "KWRD" || type == "CPYR")
        return "\"" + section.data + "\"";
    if (type == "GIFF")
        return "preview picture, " + section.data.substr(0, section.data.find('\0'));
    if (type == "1DSC")
        return "GDL master script, " +
               std::to_string(std::count(section.data.begin(), section.data.end(), '\n')) + " lines";
    if (type == "VLT1")
        return "texture metadata, JSON";
    return "";
}

} // namespace

std::string LibraryTreeText(const fs::path& root, int indent) {
    std::string text;
    AppendTree(root, indent, text);
    return text;
}

std::string PartText(const StoredPart& part, const EmbeddedLibrary& library) {
    std::string text = "  name: " + part.documentName.ToUtf8() + "\n";
    text +=
        "  library folder: " + library.RelativePath(IO::Location(part.folder)).value_or("(outside)") + "\n";
    text += "  unique id: " + part.ownUnId + "\n";
    text += "  parent id: " + part.parentUnId + "\n";
    text += "  sections:\n";
    for (const StoredSection& section : part.sections) {
        char size[32];
        std::snprintf(size, sizeof size, "%8zu bytes", section.data.size());
        text += "    " + FourCharCodeText(section.type) + " " + size + "  " + SectionSummary(section) + "\n";
    }
    return text;
}

} // namespace hostsim::cli
