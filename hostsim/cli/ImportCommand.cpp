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
    const std::vector<HostCall> calls = host.Calls().Calls();
    std::string ownUnId;
    for (std::size_t i = firstCall; i < calls.size(); ++i)
        if (calls[i].operation == "HostLibraryPartFinishWrite" && calls[i].result == NoError)
            ownUnId = calls[i].arguments;
    if (ownUnId.empty())
        return nullptr;
    for (const StoredPart& part : host.Project().Parts().Saved())
        if (part.ownUnId == ownUnId)
            return &part;
    return nullptr;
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
        const std::size_t firstCall = host.Calls().Calls().size();
        const std::size_t firstReport = host.Outputs().Reports().size();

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
        out << "library folder tree:\n" << LibraryTreeText(libraryRoot);

        const StoredPart* part = WrittenPart(host, firstCall);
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
