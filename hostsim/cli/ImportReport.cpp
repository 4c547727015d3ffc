/*
 * Renders report text from stored host state: a folder tree, the part of a library touched by one
 * import, debug output as labelled lines, a written part with its sections, and a building
 * material with names resolved through the project. Each function returns a string. The listings
 * indent two spaces per level and mark folders with a trailing slash.
 */
#include "hostsim/cli/ImportReport.hpp"

#include "HostInterface/FourCharCode.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace hostsim::cli {

namespace {

std::string Number(double value) {
    char text[32];
    // %g keeps numbers short: 0.5 prints as "0.5" and 3.0 as "3".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

void AppendTree(const fs::path& folder, int depth, std::string& text) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // An error opening or advancing the iterator ends the listing silently, keeping what was read
    // so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    // Entries are sorted by path because directory iteration order is unspecified, which keeps the
    // output the same between runs.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        // Links to folders are listed as plain entries and are not descended into.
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

std::string LibraryChangesText(const fs::path& root, const std::vector<fs::path>& files,
                               const std::vector<fs::path>& folders) {
    // Relative path -> whether it is a folder. The path order lists a folder before what it holds and
    // sorts the entries of a folder by name, as the whole tree is listed.
    std::map<fs::path, bool> entries;
    const auto add = [&](const fs::path& path, bool isFolder) {
        const fs::path relative = path.lexically_relative(root);
        // Paths outside root, whose relative form starts with "..", are left out, and so is root
        // itself.
        if (relative.empty() || *relative.begin() == "..")
            return;
        fs::path ancestor;
        // Every ancestor of an entry is recorded as a folder, so the listing shows where the entry
        // sits.
        for (const fs::path& piece : relative.parent_path()) {
            ancestor /= piece;
            entries[ancestor] = true;
        }
        // The OR keeps a path marked as a folder once any call to add has seen it as one.
        entries[relative] = entries[relative] || isFolder;
    };
    for (const fs::path& file : files)
        add(file, false);
    for (const fs::path& folder : folders) {
        add(folder, true);
        std::error_code ec;
        // Every entry below each given folder is added too, so a new part's folder is listed with
        // all its files.
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            add(it->path(), it->is_directory(ec) && !it->is_symlink(ec));
    }
    std::string text;
    for (const auto& [relative, isFolder] : entries) {
        // Depth counts path components, so "a" is indented two spaces and "a/b.gif" four.
        const auto depth = static_cast<std::size_t>(std::distance(relative.begin(), relative.end()));
        text += std::string(depth * 2, ' ') + relative.filename().string() + (isFolder ? "/" : "") + "\n";
    }
    return text;
}

std::string DebugLinesText(const std::string& debugText) {
    std::string text;
    for (std::size_t at = 0; at < debugText.size();) {
        // A missing final newline still yields the last line, and a trailing newline adds no empty
        // one: "step\nreason\n" gives two lines.
        const std::size_t end = std::min(debugText.find('\n', at), debugText.size());
        text += "debug output: " + debugText.substr(at, end - at) + "\n";
        at = end + 1;
    }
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

std::string MaterialText(const StoredAttribute& material, const SimulatedProject& project) {
    std::string text = "building material " + std::to_string(material.index) + ": " + material.name + "\n";
    // A zero surfaceOverride prints "own"; otherwise the stored surface index is shown.
    text += "  surface: " + (material.surfaceOverride != 0 ? std::to_string(material.surfaceIndex) : "own") +
            "\n";
    text += "  manufacturer: " + (material.manufacturer ? material.manufacturer->ToUtf8() : "none") + "\n";
    text += "  KODE13: " + Number(material.technicalValue13) + "\n";
    text += "  KODE11: " + Number(material.technicalValue11) + "\n";
    for (const auto& [system, item] : material.classifications) {
        // Systems or items that the project's lookups do not find print as "?" instead of stopping
        // the listing.
        const HostClassificationSystem* storedSystem = project.Classifications().FindSystem(system);
        const StoredClassificationItem* storedItem = project.Classifications().FindItem(item);
        text += "  classification: " + (storedSystem ? storedSystem->name.ToUtf8() : "?") + " / " +
                (storedItem ? storedItem->record.name.ToUtf8() : "?") + "\n";
    }
    for (const StoredPropertyValue& value : material.properties) {
        const HostPropertyDefinition* definition = project.Properties().FindDefinition(value.definition);
        text += "  property: " +
                (definition ? definition->name.ToUtf8() + " (" + definition->description.ToUtf8() + ")"
                            : std::string("?")) +
                " = " + value.value.text.ToUtf8() + "\n";
    }
    text += "  add-on data: " + (material.addOnData ? material.addOnData->bytes : std::string("none")) + "\n";
    return text;
}

} // namespace hostsim::cli
