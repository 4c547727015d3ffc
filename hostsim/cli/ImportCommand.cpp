#include "hostsim/cli/ImportCommand.hpp"

#include "hostsim/SimulatedHost.hpp"
#include "hostsim/cli/ConsoleWindow.hpp"
#include "hostsim/cli/ImportReport.hpp"

#include "controllers/PaletteController.hpp"
#include "import/LibraryPartWriter.hpp"
#include "import/TextureImporter.hpp"
#include "services/MessageStore.hpp"
#include "json/JsonFunctions.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace hostsim::cli {

namespace {

using zorvane::xdWebEngine::PaletteIdentifiers;

std::string PathOrNone(const fs::path& path) {
    return path.empty() ? std::string("none") : path.string();
}

} // namespace

std::string StoredMessageText() {
    const auto message = zorvane::services::MessageStore::getInstance()->getMessage();
    if (!message.has_value())
        return "no value";
    return zorvane::json::ToJsonString<zorvane::models::Message>(*message, true).ToUtf8();
}

// The window table's entry for the message window, with a console window in place of the browser.
void RegisterMessageWindow(std::ostream& out) {
    const auto controller = zorvane::controllers::PaletteController::getInstance();
    controller->RegisterTitle(PaletteIdentifiers::Msg, "Msg");
    controller->RegisterSize(PaletteIdentifiers::Msg, 1244, 788);
    controller->RegisterUrlProvider(PaletteIdentifiers::Msg,
                                    [] { return GS::UniString(messagePageAddress); });
    controller->RegisterFactory(PaletteIdentifiers::Msg, [&out] {
        return std::make_shared<ConsoleWindow>(out, "window 5",
                                               [] { return "getMessage answers " + StoredMessageText(); });
    });
}

void ForgetMessageWindow() {
    // The window's factory refers to the stream, which may end before the controller does.
    zorvane::controllers::PaletteController::getInstance()->RegisterFactory(PaletteIdentifiers::Msg, {});
}

const StoredPart* WrittenPart(SimulatedHost& host, std::size_t firstCall) {
    std::string ownUnId;
    for (const HostCall& call : host.Calls().CallsSince(firstCall))
        if (call.operation == "HostLibraryPartFinishWrite" && call.result == NoError)
            ownUnId = call.arguments;
    if (ownUnId.empty())
        return nullptr;
    HostLibraryPart record{};
    std::strncpy(record.ownUnId, ownUnId.c_str(), sizeof record.ownUnId - 1);
    if (host.Project().Parts().Find(&record, false, false) != NoError)
        return nullptr;
    delete record.location;
    return &host.Project().Parts().Saved()[static_cast<std::size_t>(record.index) - 1];
}

bool IsNewOrEmptyFolder(const fs::path& root) {
    std::error_code ec;
    if (!fs::exists(root, ec))
        return !ec;
    return fs::is_directory(root, ec) && fs::is_empty(root, ec);
}

int RunImportCommand(const ImportOptions& options, std::ostream& out) {
    // A project left there by an earlier run would mix its files into this one's library.
    if (!IsNewOrEmptyFolder(options.root))
        throw std::invalid_argument("the root folder must be new or empty: " + options.root.string());

    SimulatedHost host(options.root);
    RegisterMessageWindow(out);
    // The library is the host's own; the command only shows it.
    auto& project = host.Project();
    const fs::path libraryRoot = project.Library().Root();
    out << "project: " << project.Folder().string() << "\n";
    out << "embedded library: " << libraryRoot.string() << "\n";

    bool allImported = true;
    for (std::size_t i = 0; i < options.addresses.size(); ++i) {
        const std::string& address = options.addresses[i];
        out << "\nimport " << (i + 1) << " of " << options.addresses.size() << ": " << address << std::endl;
        const std::size_t firstCall = host.Calls().Size();
        const std::size_t firstReport = host.Outputs().Reports().size();
        const std::size_t firstCopied = project.Library().CopiedFiles().size();
        const std::size_t firstDebug = host.Outputs().DebugText().size();

        const bool imported =
            veltrano::services::TextureImporter::ImportFromUrl(GS::UniString(address, GS::CC_UTF8));
        // The unpacking prints its progress through the C library; it goes before what follows.
        std::fflush(stdout);
        allImported = allImported && imported;

        out << "result: " << (imported ? "true" : "false") << "\n";
        out << "message: " << StoredMessageText() << "\n";
        const std::vector<ReportEntry> reports = host.Outputs().Reports();
        for (std::size_t r = firstReport; r < reports.size(); ++r)
            out << "report window: " << reports[r].text << (reports[r].alert ? " (alert)" : "") << "\n";
        // What the add-on wrote for the developer during this import: a failed import's step and reason.
        out << DebugLinesText(host.Outputs().DebugText().substr(firstDebug));
        // Only what this import changed: listing the whole library after each import would make a long
        // list of imports cost the square of its length.
        const StoredPart* part = WrittenPart(host, firstCall);
        const std::vector<fs::path>& copied = project.Library().CopiedFiles();
        const std::string changes = LibraryChangesText(
            libraryRoot,
            std::vector<fs::path>(copied.begin() + static_cast<std::ptrdiff_t>(firstCopied), copied.end()),
            part != nullptr && !part->savedFolder.empty() ? std::vector<fs::path>{part->savedFolder}
                                                          : std::vector<fs::path>{});
        out << "library changes:" << (changes.empty() ? " none\n" : "\n" + changes);

        if (part == nullptr) {
            out << "part written: none" << std::endl;
            continue;
        }
        out << "part written:\n" << PartText(*part, project.Library());
        out << "master script: " << PathOrNone(part->SectionFile(veltrano::services::MasterScriptSection))
            << "\n";
        out << "preview GIF: " << PathOrNone(part->SectionFile(veltrano::services::PreviewSection))
            << std::endl;
    }

    ForgetMessageWindow();
    return allImported ? 0 : 1;
}

} // namespace hostsim::cli
