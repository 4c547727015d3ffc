// What the worst texture metadata that a package may hold costs in memory, against the ordinary metadata of
// the stand-in's "normal" texture. Each case is a metadata document of just under the 4 MiB that a package's
// metadata file may take, made of what costs the most per byte: elements of arrays nested in array elements
// (numbers, empty objects, short strings), articles that are bare numbers, deep nesting, one long text and
// an object of many members. For each it prints the peak memory beyond the normal metadata's:
//
//   technical-info-numbers  4194240 bytes  reader +21 MiB  import +40 MiB  surface +41 MiB
//
// - reader: the JSON reader alone, reading the document into the texture metadata model, in a process of
//   its own whose peak resident set is reset before it reads;
// - import: a whole `hostsim import` of a package that holds the document, served on 127.0.0.1:443;
// - surface: a whole `hostsim surface`, which imports the package and then runs the building-material
//   check, which reads the metadata back from the library part.
// The import and surface figures are the peak resident set of the process less that of the same command on
// the normal package. It measures and judges nothing; it fails only when something does not run at all.
//
// The add-on always connects to port 443: run it as root, inside a network namespace of its own so that
// nothing else on the machine holds the port (see the README). The first argument, when given, is the
// simulated host's program; otherwise the one of this build.
#include "standin/FixtureTextures.hpp"
#include "standin/TexturePackageBuilder.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/ZipTestArchives.hpp"

#include "models/MetaFile.hpp"
#include "json/JsonFunctions.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t metadataCap = veltrano::models::MaxMetadataBytes;
// Room left under the cap for what the import writes beyond what it read (a number such as 1 comes back
// as 1.0), so that every case's part can be written.
constexpr std::size_t documentBytes = metadataCap - 64;
constexpr const char* address = "https://localhost/api/textures/update/package";

struct Case {
    const char* name;
    // The members added to the normal metadata, made to fill `room` bytes at most.
    std::function<std::string(std::size_t room)> members;
    // Whether the members go before the normal metadata's own, where a text property reads the first.
    bool first = false;
};

// As many copies of the element, comma-separated, as fit into `room` bytes together with `open` and
// `close`, at most `most` of them.
std::string Filled(const std::string& open, const std::string& element, const std::string& close,
                   std::size_t room, std::size_t most = SIZE_MAX) {
    std::string text = open;
    while (text.size() + element.size() + 1 + close.size() <= room && most-- > 0) {
        if (text.size() > open.size())
            text += ',';
        text += element;
    }
    return text + close;
}

// Articles whose "TechnicalInfo" arrays hold the element, each array full up to the cap of one array. They
// follow the normal metadata's article and carry a colour, which the import names the folder after.
std::string NestedArticles(const std::string& element, std::size_t room) {
    const std::string article = Filled(R"({"ColorName":"Rood","TechnicalInfo":[)", element, "]}", room,
                                       zorvane::json::MaxArrayElements);
    return Filled(R"("ArticleMix":[)", article, "]", room);
}

const Case cases[] = {
    {"normal", [](std::size_t) { return std::string(); }},
    // The shape that made a package of 11 KB take gigabytes: arrays inside array elements multiplied.
    {"technical-info-numbers", [](std::size_t room) { return NestedArticles("0", room); }},
    {"technical-info-empty-objects", [](std::size_t room) { return NestedArticles("{}", room); }},
    {"technical-info-short-strings", [](std::size_t room) { return NestedArticles(R"("a")", room); }},
    // The largest model per byte of text: every number an article with nothing set.
    {"articles-of-numbers",
     [](std::size_t room) { return Filled(R"("ArticleMix":[{"ColorName":"Rood"},)", "0", "]", room); }},
    {"deep-nesting",
     [](std::size_t room) {
         const std::size_t depth = (room - 8) / 2;
         return R"("Deep":)" + std::string(depth, '[') + std::string(depth, ']');
     }},
    {"deep-objects",
     [](std::size_t room) {
         const std::size_t depth = (room - 8) / 8;
         return R"("Deep":)" + [&] {
             std::string text;
             for (std::size_t i = 0; i < depth; ++i)
                 text += R"({"a":)";
             text += "0";
             return text + std::string(depth, '}');
         }();
     }},
    // A carried text: held as text, written back into the part.
    {"long-text", [](std::size_t room) { return R"("TexureName":")" + std::string(room - 20, 'x') + "\""; },
     true},
    {"many-members", [](std::size_t room) { return Filled(R"("Wide":{)", R"("a":0)", "}", room); }},
};

// The normal metadata with the case's members added.
std::string Document(const std::string& normal, const Case& c) {
    const std::size_t room = documentBytes - normal.size() - 1;
    const std::string members = c.members(room);
    if (members.empty())
        return normal;
    if (c.first)
        return "{" + members + "," + normal.substr(1);
    return normal.substr(0, normal.rfind('}')) + "," + members + "}";
}

// The package of the normal texture with the document as its metadata.
std::string Package(const std::string& normalPackage, const std::string& document) {
    std::vector<zvtest::ZipEntrySpec> entries;
    for (const auto& [name, content] : zvtest::ReadZipEntries(normalPackage))
        entries.push_back({name, name == standin::metadataFileName ? document : content});
    return zvtest::ZipBytes(entries);
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

// The peak resident set, in KiB, that reading the document costs beyond what the process held before: in
// a child process, whose peak is reset to its resident set first.
long ReaderPeakKiB(const std::string& document) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        throw std::runtime_error("no pipe");
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("no fork");
    if (child == 0) {
        close(pipeEnds[0]);
        { std::ofstream("/proc/self/clear_refs") << "5"; }
        const long before = StatusKiB("VmRSS:");
        long peak = -1;
        {
            const auto meta =
                zorvane::json::FromJsonString<veltrano::models::MetaFile>(document.data(), document.size());
            peak = StatusKiB("VmHWM:") - before;
            if (!meta.TextureId.value.has_value())
                peak = -1;
        }
        const ssize_t written = write(pipeEnds[1], &peak, sizeof peak);
        _exit(written == sizeof peak ? 0 : 1);
    }
    close(pipeEnds[1]);
    long peak = -1;
    const ssize_t got = read(pipeEnds[0], &peak, sizeof peak);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof peak ? peak : -1;
}

struct CommandRun {
    int exitCode = -1;
    long peakKiB = 0;
};

// Runs the program with its output into a file; its exit code and its peak resident set.
CommandRun Run(const std::vector<std::string>& arguments, const fs::path& output, const std::string& caFile) {
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("no fork");
    if (child == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0)
            _exit(127);
        dup2(out, 1);
        dup2(out, 2);
        setenv("ZV_TEST_ROOT_CERTIFICATES", caFile.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

std::string MiB(long kib) {
    std::ostringstream text;
    text << (kib >= 0 ? "+" : "") << (kib + (kib >= 0 ? 512 : -512)) / 1024 << " MiB";
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string hostsim = argc > 1 ? argv[1] : ZV_HOSTSIM_PROGRAM;
        const auto fixtures = standin::MakeFixtureTextures();
        const standin::FixtureTexture* normal = nullptr;
        for (const auto& fixture : fixtures)
            if (fixture.name == "normal")
                normal = &fixture;
        if (normal == nullptr || !normal->metadata)
            throw std::runtime_error("the stand-in has no normal texture");

        std::vector<std::string> documents;
        for (const Case& c : cases) {
            documents.push_back(Document(*normal->metadata, c));
            if (documents.back().size() > metadataCap)
                throw std::runtime_error(std::string(c.name) + " is over the metadata cap");
        }

        // The reader first, before the server's thread runs: its processes are forks of this one.
        std::vector<long> reader;
        for (const std::string& document : documents)
            reader.push_back(ReaderPeakKiB(document));

        const fs::path work = fs::temp_directory_path() / ("json-worst-case-" + std::to_string(getpid()));
        fs::create_directories(work);
        zvtest::TestCertificateAuthority authority("Worst-case benchmark root");
        const fs::path caFile = work / "ca.pem";
        std::ofstream(caFile) << authority.CertificatePem();
        zvtest::LoopbackTlsServer server(authority.Issue({}), "127.0.0.1", 443);

        std::vector<CommandRun> imports;
        std::vector<CommandRun> surfaces;
        for (std::size_t i = 0; i < documents.size(); ++i) {
            server.SetResponse(zvtest::MakeHttpResponse(200, "OK", Package(normal->package, documents[i]),
                                                        {{"Content-Type", "application/zip"}}));
            const std::string name = cases[i].name;
            imports.push_back(
                Run({hostsim, "import", "--root", (work / (name + "-import")).string(), address},
                    work / (name + "-import.log"), caFile.string()));
            surfaces.push_back(Run({hostsim, "surface", "--root", (work / (name + "-surface")).string(),
                                    "--name", "Gevel", address},
                                   work / (name + "-surface.log"), caFile.string()));
        }

        std::printf(
            "peak memory beyond the normal metadata's (normal: reader %ld KiB, import %ld MiB, surface "
            "%ld MiB in all)\n",
            reader[0], imports[0].peakKiB / 1024, surfaces[0].peakKiB / 1024);
        bool allRan = true;
        bool keepLogs = false;
        for (std::size_t i = 1; i < documents.size(); ++i) {
            std::printf("%-30s %8zu bytes  reader %-9s  import %-9s%s  surface %-9s%s\n", cases[i].name,
                        documents[i].size(), MiB(reader[i] - reader[0]).c_str(),
                        MiB(imports[i].peakKiB - imports[0].peakKiB).c_str(),
                        imports[i].exitCode == 0 ? "" : " (failed)",
                        MiB(surfaces[i].peakKiB - surfaces[0].peakKiB).c_str(),
                        surfaces[i].exitCode == 0 ? "" : " (failed)");
            allRan = allRan && reader[i] >= 0;
            keepLogs = keepLogs || imports[i].exitCode != 0 || surfaces[i].exitCode != 0;
        }
        if (imports[0].exitCode != 0 || surfaces[0].exitCode != 0 || reader[0] < 0) {
            std::fprintf(stderr, "the normal package did not import; the logs are in %s\n", work.c_str());
            return 1;
        }
        // The logs of a command that failed say why; they stay.
        if (keepLogs)
            std::printf("the commands' output is in %s\n", work.c_str());
        else
            fs::remove_all(work);
        return allRan ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "json_worst_case: %s\n", e.what());
        return 1;
    }
}
