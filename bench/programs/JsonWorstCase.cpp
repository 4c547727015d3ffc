// What the worst texture metadata that a package may hold costs in memory, against the ordinary metadata of
// the stand-in's "normal" texture. Each case is a shape of metadata that costs the most per byte (elements of
// arrays nested in array elements, technical values of one long value each, articles that are bare numbers,
// one long text, one long text of each that the import makes names of, an object of many members), grown
// to the largest document of that shape that the reader still takes whole (a larger one is refused, which
// costs less); two cases repeat the worst of them: in 201 metadata files of one package, and in ten packages
// imported by one `hostsim import`. For each it prints the peak memory beyond the normal metadata's and
// whether it stays within the goal of 64 MiB:
//
//   technical-info-values-48   3909135 bytes  reader +34 MiB  import +38 MiB  surface +38 MiB  within the
//   goal
//
// Then the settings file's worst shapes, each grown to the largest file the settings reader still takes
// whole (languages that are bare numbers, empty objects, or full languages of short texts), and one beyond
// it, which the reader refuses: each is measured as the add-on's start, a `hostsim session` that loads the
// add-on module and unloads it again, against the same session without a settings file (the add-on then
// writes its defaults), and judged against the same goal of 64 MiB.
//
// - reader: the JSON reader alone, reading the document from a file into the texture metadata model, in a
//   process of its own (this program, started again);
// - import: a whole `hostsim import` of a package that holds the document, served on 127.0.0.1:443;
// - surface: a whole `hostsim surface`, which imports the package and then runs the building-material
//   check, which reads the metadata back from the library part.
// The import and surface figures are the process's own peak resident set less that of the same command on
// the normal package. A process started by fork and exec carries the peak of the process it was forked from
// into its own (the kernel keeps the larger of the two), so the peak is read from the command's own memory
// (VmHWM) when it exits, stopped there under ptrace before the memory is let go; the first command's figure
// is also checked against `/usr/bin/time -v` of the same command. It measures and judges nothing; it fails
// only when something does not run at all.
//
// Then the worst pictures a package may hold: albedo images, which the import reads into memory and
// decodes for its preview, as large as the image check takes: progressive (a decoder holds it whole as
// coefficients, 2 bytes a sample, however small the preview), of one colour and of noise, one of a single
// scan at the largest size, and progressive ones of as many scans as the check takes (a decoder walks every
// block for each scan); each grown by comments to the largest file the check takes. Each is a whole
// `hostsim import` of the normal package with that albedo image: its time and its peak beyond the normal
// package's import, and which of them is the slowest and the largest. Then the pictures built to pass a
// check that read otherwise than the decoder (a stuffed zero before a comment that hides a small frame) and
// scan bombs, each of which the import must refuse.
//
// The add-on always connects to port 443: run it as root, inside a network namespace of its own so that
// nothing else on the machine holds the port (see the README). The first argument, when given, is the
// simulated host's program; otherwise the one of this build.
#include "standin/FixtureTextures.hpp"
#include "standin/TexturePackageBuilder.hpp"
#include "testing/LoopbackTlsServer.hpp"
#include "testing/TestCertificates.hpp"
#include "testing/LanguageConfigurationKeys.hpp"
#include "testing/TestPictures.hpp"
#include "testing/ZipTestArchives.hpp"

#include "import/JpegCheck.hpp"
#include "models/MetaFile.hpp"
#include "models/PluginConfig.hpp"
#include "json/JsonFunctions.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
// Any accepted package may cost this much more than the normal one.
constexpr long goalMiB = 64;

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

// Articles whose "TechnicalInfo" arrays hold the element, 1000 to an article. They follow the normal
// metadata's article and carry a colour, which the import names the folder after.
std::string NestedArticles(const std::string& element, std::size_t room) {
    const std::string article = Filled(R"({"ColorName":"Rood","TechnicalInfo":[)", element, "]}", room, 1000);
    return Filled(R"("ArticleMix":[)", article, "]", room);
}

const std::string value48 = R"({"Value":")" + std::string(48, 'v') + R"("})";

const Case cases[] = {
    {"normal", [](std::size_t) { return std::string(); }},
    // The shape that made a package of 11 KB take gigabytes: arrays inside array elements multiplied.
    {"technical-info-numbers", [](std::size_t room) { return NestedArticles("0", room); }},
    {"technical-info-empty-objects", [](std::size_t room) { return NestedArticles("{}", room); }},
    {"technical-info-short-strings", [](std::size_t room) { return NestedArticles(R"("a")", room); }},
    // One value of 48 characters in each technical value: a text of its own in every model.
    {"technical-info-values-48", [](std::size_t room) { return NestedArticles(value48, room); }},
    // The largest model per byte of text: every number an article with nothing set.
    {"articles-of-numbers",
     [](std::size_t room) { return Filled(R"("ArticleMix":[{"ColorName":"Rood"},)", "0", "]", room); }},
    // A carried text: held as text, written back into the part.
    {"long-text", [](std::size_t room) { return R"("TexureName":")" + std::string(room - 20, 'x') + "\""; },
     true},
    // Texts that the import builds names of: the part's name, its folders, the fill's name.
    {"long-pattern-type",
     [](std::size_t room) { return R"("PatternType":")" + std::string(room - 20, 'p') + "\""; }, true},
    {"long-product-type",
     [](std::size_t room) { return R"("ProductType":")" + std::string(room - 20, 'p') + "\""; }, true},
    {"long-colour-and-format",
     [](std::size_t room) {
         const std::string half((room - 60) / 2, 'c');
         return R"("ArticleMix":[{"ColorName":")" + half + R"(","FormatName":")" + half + R"("}])";
     },
     true},
    {"long-joint-name",
     [](std::size_t room) {
         return R"("Joint":{"Name":")" + std::string(room - 60, 'j') + R"(","BedSize":1.2,"PerpendSize":1.0})";
     },
     true},
    {"many-members", [](std::size_t room) { return Filled(R"("Wide":{)", R"("a":0)", "}", room); }},
};

// The cases that repeat technical-info-values-48: in this many metadata files of one package, and in this
// many packages of one `hostsim import`.
constexpr int repeatedFiles = 201;
constexpr int repeatedPackages = 10;
constexpr std::size_t repeatedCase = 4; // technical-info-values-48

// The normal metadata with the case's members added, made to fill `room` bytes at most.
std::string Document(const std::string& normal, const Case& c, std::size_t room) {
    const std::string members = c.members(room);
    if (members.empty())
        return normal;
    if (c.first)
        return "{" + members + "," + normal.substr(1);
    return normal.substr(0, normal.rfind('}')) + "," + members + "}";
}

bool ReadWhole(const std::string& document) {
    rapidjson::Document parsed;
    return zorvane::json::detail::Parse(parsed, document.data(), document.size(),
                                        zorvane::json::ElementCost<veltrano::models::MetaFile>) ==
           zorvane::json::ParseOutcome::Read;
}

// The largest document of the case's shape, within the metadata cap, that the reader still takes whole.
std::string LargestAccepted(const std::string& normal, const Case& c) {
    std::size_t low = 64;
    std::size_t high = documentBytes - normal.size() - 1;
    if (ReadWhole(Document(normal, c, high)))
        return Document(normal, c, high);
    while (high - low > 64) {
        const std::size_t middle = low + (high - low) / 2;
        (ReadWhole(Document(normal, c, middle)) ? low : high) = middle;
    }
    return Document(normal, c, low);
}

// The package of the normal texture with the document as its metadata, in `copies` metadata files.
std::string Package(const std::string& normalPackage, const std::string& document, int copies = 1) {
    std::vector<zvtest::ZipEntrySpec> entries;
    for (const auto& [name, content] : zvtest::ReadZipEntries(normalPackage)) {
        if (name != standin::metadataFileName) {
            entries.push_back({name, content});
            continue;
        }
        for (int i = 1; i < copies; ++i)
            entries.push_back({"copy" + std::to_string(1000 + i) + ".json", document});
        entries.push_back({name, document});
    }
    return zvtest::ZipBytes(entries);
}

struct CommandRun {
    int exitCode = -1;
    long peakKiB = -1;
    // From its start to its end, in seconds.
    double seconds = -1;
};

long FieldKiB(const std::string& statusFile, const char* field) {
    std::ifstream status(statusFile);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return -1;
}

// Runs the program with its output into a file; its exit code and its own peak resident set. The child
// runs under ptrace, which stops it as it exits, while its memory is still its own: its VmHWM then is the
// peak of the program alone (exec starts it anew), not that of this process it was forked from.
CommandRun Run(const std::vector<std::string>& arguments, const fs::path& output, const std::string& caFile) {
    const auto started = std::chrono::steady_clock::now();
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
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        raise(SIGSTOP);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const std::string statusFile = "/proc/" + std::to_string(child) + "/status";
    CommandRun run;
    int status = 0;
    bool optionsSet = false;
    while (waitpid(child, &status, 0) == child) {
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status))
            continue;
        int deliver = 0;
        if (!optionsSet) {
            // The stop before exec: from here on, exec and exit stop as events of their own.
            ptrace(PTRACE_SETOPTIONS, child, nullptr,
                   reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL));
            optionsSet = true;
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.peakKiB = FieldKiB(statusFile, "VmHWM:");
        } else if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            deliver = WSTOPSIG(status);
        }
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return run;
}

// The same command's peak as `/usr/bin/time -v` tells it (its "Maximum resident set size"), or -1.
long TimedPeakKiB(const std::vector<std::string>& arguments, const fs::path& output,
                  const std::string& caFile) {
    if (access("/usr/bin/time", X_OK) != 0)
        return -1;
    std::vector<std::string> timed = {"/usr/bin/time", "-v"};
    timed.insert(timed.end(), arguments.begin(), arguments.end());
    if (Run(timed, output, caFile).exitCode != 0)
        return -1;
    std::ifstream log(output);
    std::string line;
    const std::string field = "Maximum resident set size (kbytes):";
    while (std::getline(log, line))
        if (const auto at = line.find(field); at != std::string::npos)
            return std::strtol(line.c_str() + at + field.size(), nullptr, 10);
    return -1;
}

std::string MiB(long kib) {
    std::ostringstream text;
    text << (kib >= 0 ? "+" : "") << (kib + (kib >= 0 ? 512 : -512)) / 1024 << " MiB";
    return text.str();
}

// ---- The worst albedo picture ----

// The albedo image is read into memory and decoded for the preview: the image check bounds its file and
// the coefficients a decoder holds whole together, and its scans, each of which a decoder walks whole. Each
// case the check takes is a picture grown by comments (which decoders skip) to the largest file the check
// still takes; the pictures built to pass a check that read otherwise than the decoder, and the scan bombs,
// are imported as they are and must be refused.
struct PictureCase {
    const char* name;
    std::function<std::string()> picture;
    bool refused = false;
};

// A small generator of noise, the same in every run.
struct Noise {
    unsigned state = 1;
    int operator()() {
        state = state * 1103515245u + 12345u;
        return static_cast<int>(state >> 24);
    }
};

// A progressive colour picture of noise at the highest quality, whose file is as large as its size makes
// it: the largest side, in steps of 256 pixels, that the check takes.
std::string LargestNoisePicture() {
    for (int side = 4096; side >= 256; side -= 256) {
        Noise next;
        std::string picture = zvtest::MakeLaidOutJpeg(
            side, side, true, zvtest::JpegScans::Progressive,
            [&](int, int) {
                return zvtest::Rgb{next(), next(), next()};
            },
            100);
        if (!veltrano::services::JpegProblem(picture, true))
            return picture;
    }
    throw std::runtime_error("no noise picture is taken");
}

constexpr int scanBound = static_cast<int>(veltrano::services::MaxJpegScans);

// A progressive grey picture of noise in as many scans as the check takes, each scan a band of
// coefficients that carries data: the largest side, in steps of 256 pixels, that the check takes.
std::string LargestNoisePictureOfScans() {
    for (int side = 4096; side >= 256; side -= 256) {
        Noise next;
        std::string picture = zvtest::MakeGreyJpegOfScans(
            side, side, scanBound, 0,
            [&](int, int) {
                return zvtest::Rgb{0, next(), 0};
            },
            100);
        if (!veltrano::services::JpegProblem(picture, true))
            return picture;
    }
    throw std::runtime_error("no noise picture of many scans is taken");
}

// The picture with copies of its last scan after it, up to `scans` in all: decoders read each again.
std::string WithLastScanRepeated(const std::string& picture, int scans) {
    const std::size_t last = picture.rfind("\xFF\xDA");
    const std::string scan = picture.substr(last, picture.size() - 2 - last);
    std::string bomb = picture.substr(0, picture.size() - 2);
    for (int i = scanBound; i < scans; ++i)
        bomb += scan;
    return bomb + "\xFF\xD9";
}

const PictureCase pictureCases[] = {
    // 36.75 MiB of coefficients, the rest of the bound its file.
    {"albedo-progressive-colour-3584",
     [] { return zvtest::MakeUniformJpeg(3584, 3584, true, zvtest::JpegScans::Progressive); }},
    {"albedo-progressive-colour-noise", LargestNoisePicture},
    // No coefficients held, but the largest preview decode (1/8 of 16,384 pixels a side) and the largest
    // file.
    {"albedo-one-scan-grey-16384",
     [] { return zvtest::MakeUniformJpeg(16384, 16384, false, zvtest::JpegScans::Interleaved); }},
    // As many scans as the check takes, each over every block of 39 MiB of coefficients.
    {"albedo-progressive-grey-4096x4992-100-scans",
     [] { return zvtest::MakeGreyJpegOfScans(4096, 4992, scanBound); }},
    {"albedo-progressive-grey-noise-100-scans", LargestNoisePictureOfScans},
    // Built to pass a check that took the stuffed zero FF 00 for a marker: it read the small frame in the
    // comment, the decoder the one after it.
    {"albedo-32768-behind-a-stuffed-zero",
     [] {
         return zvtest::WithCommentsToSize(
             zvtest::WithPictureHiddenBehindAStuffedZero(
                 zvtest::WithFrameSize(zvtest::MakeUniformJpeg(64, 64, false, zvtest::JpegScans::Interleaved),
                                       32768, 32768),
                 zvtest::MakeTwoColourJpeg(8, 8)),
             veltrano::services::MaxJpegDecodingBytes);
     },
     true},
    {"albedo-progressive-5600-behind-a-stuffed-zero",
     [] {
         return zvtest::WithPictureHiddenBehindAStuffedZero(
             zvtest::MakeUniformJpeg(5600, 5600, true, zvtest::JpegScans::Progressive),
             zvtest::MakeTwoColourJpeg(8, 8));
     },
     true},
    // Scan bombs: the last scan of a picture at the bound read again and again.
    {"albedo-progressive-grey-2896-101-scans",
     [] { return WithLastScanRepeated(zvtest::MakeGreyJpegOfScans(2896, 2896, scanBound), scanBound + 1); },
     true},
    {"albedo-progressive-grey-2896-200000-scans",
     [] { return WithLastScanRepeated(zvtest::MakeGreyJpegOfScans(2896, 2896, scanBound), 200000); }, true},
};

// The picture grown by comments to the largest file that the image check takes as the albedo image.
std::string FilledToTheBound(const std::string& picture) {
    const auto taken = [&picture](std::size_t size) {
        return !veltrano::services::JpegProblem(zvtest::WithCommentsToSize(picture, size), true);
    };
    std::size_t low = picture.size() + 4;
    std::size_t high = veltrano::services::MaxJpegDecodingBytes + 1;
    if (!taken(low))
        return picture;
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (taken(middle) ? low : high) = middle;
    }
    return zvtest::WithCommentsToSize(picture, low);
}

// The package with its albedo image replaced by `albedo`.
std::string WithAlbedo(const std::string& package, const std::string& albedo) {
    std::vector<zvtest::ZipEntrySpec> entries;
    for (const auto& [name, content] : zvtest::ReadZipEntries(package))
        entries.push_back({name, name == "albedo.jpg" ? albedo : content});
    return zvtest::ZipBytes(entries);
}

// Imports the normal package with each case's albedo image and prints its time and its peak beyond
// `normalKiB`, then the worst of the pictures the check takes; false when the check and the import do not
// agree with the case (a picture to be taken refused, or one to be refused imported) or an import did not
// run.
bool MeasurePictures(const std::string& hostsim, const std::string& normalPackage, long normalKiB,
                     zvtest::LoopbackTlsServer& server, const fs::path& work, const std::string& caFile) {
    std::printf("\nthe worst albedo pictures, each a whole import: its time and its peak memory beyond the "
                "normal package's, goal: at most +%ld MiB\n",
                goalMiB);
    bool allRan = true;
    const PictureCase* slowest = nullptr;
    const PictureCase* largest = nullptr;
    CommandRun slowestRun;
    CommandRun largestRun;
    for (const PictureCase& c : pictureCases) {
        const std::string albedo = c.refused ? c.picture() : FilledToTheBound(c.picture());
        const auto problem = veltrano::services::JpegProblem(albedo, true);
        if (problem.has_value() != c.refused) {
            std::fprintf(stderr, "%s is %s by the image check%s%s\n", c.name, problem ? "refused" : "taken",
                         problem ? ": " : "", problem ? problem->c_str() : "");
            allRan = false;
            continue;
        }
        server.SetResponse(zvtest::MakeHttpResponse(200, "OK", WithAlbedo(normalPackage, albedo),
                                                    {{"Content-Type", "application/zip"}}));
        const CommandRun import =
            Run({hostsim, "import", "--root", (work / (std::string(c.name) + "-import")).string(), address},
                work / (std::string(c.name) + "-import.log"), caFile);
        const long extra = import.peakKiB - normalKiB;
        const bool asExpected = import.exitCode == (c.refused ? 1 : 0);
        std::printf("%-46s %8zu bytes  %-7s  import %5.2f s %-9s%s  %s\n", c.name, albedo.size(),
                    c.refused ? "refused" : "taken", import.seconds, MiB(extra).c_str(),
                    asExpected  ? ""
                    : c.refused ? " (imported)"
                                : " (failed)",
                    extra <= goalMiB * 1024 ? "within the goal" : "OVER THE GOAL");
        allRan = allRan && import.peakKiB >= 0 && asExpected;
        if (!c.refused && (slowest == nullptr || import.seconds > slowestRun.seconds)) {
            slowest = &c;
            slowestRun = import;
        }
        if (!c.refused && (largest == nullptr || import.peakKiB > largestRun.peakKiB)) {
            largest = &c;
            largestRun = import;
        }
    }
    if (slowest != nullptr && largest != nullptr)
        std::printf("worst accepted picture: slowest %s (%.2f s), largest %s (%s)\n", slowest->name,
                    slowestRun.seconds, largest->name, MiB(largestRun.peakKiB - normalKiB).c_str());
    return allRan;
}

// The settings file's worst shapes.

// The settings reader's own cap on the file's size.
constexpr std::size_t settingsCap = std::size_t{4} << 20;

struct SettingsCase {
    const char* name;
    // One element of "languages"; the file repeats it.
    std::string element;
    // How many elements: none to grow the file to the largest the reader takes.
    std::size_t count = 0;
};

// A language with every member a text of four characters: each one more than fits into a text's own bytes.
std::string ShortTextLanguage() {
    std::string text = "{";
    for (const std::string& key : zvtest::languageConfigurationKeys)
        text += (text.size() > 1 ? ",\"" : "\"") + key + R"(":"abcd")";
    return text + "}";
}

const SettingsCase settingsCases[] = {
    {"settings-languages-of-numbers", "0"},
    {"settings-languages-of-empty-objects", "{}"},
    {"settings-full-languages", ShortTextLanguage()},
    // The file that made the start take +363 MiB: refused now, at the cost of reading it.
    {"settings-109184-numbers-refused", "0", 109184},
};

// The settings with the first language the start looks for, then `count` copies of the element.
std::string SettingsDocument(const std::string& element, std::size_t count) {
    std::string text = R"({"language":"nl-BE","relayUrl":"https://relay.veltrano.example/VLTRelay/",)"
                       R"("languages":[{"code":"nl-BE","MENU_import":"Importeer een textuur"})";
    text.reserve(text.size() + (element.size() + 1) * count + 2);
    for (std::size_t i = 0; i < count; ++i)
        text += "," + element;
    return text + "]}";
}

bool SettingsReadWhole(const std::string& document) {
    rapidjson::Document parsed;
    return document.size() <= settingsCap &&
           zorvane::json::detail::Parse(parsed, document.data(), document.size(),
                                        zorvane::json::ElementCost<zorvane::pluginConfig::StoredConfiguration>) ==
               zorvane::json::ParseOutcome::Read;
}

std::string LargestSettings(const std::string& element) {
    std::size_t low = 0;
    std::size_t high = 1;
    while (SettingsReadWhole(SettingsDocument(element, high)))
        high *= 2;
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        (SettingsReadWhole(SettingsDocument(element, middle)) ? low : high) = middle;
    }
    return SettingsDocument(element, low);
}

// The add-on's start in a simulated host of its own, with the settings file, when given, in its settings
// folder: a session that loads the module and unloads it.
CommandRun StartAddOn(const std::string& hostsim, const fs::path& root, const std::string* settings,
                      const fs::path& work) {
    fs::remove_all(root);
    if (settings != nullptr) {
        const fs::path folder = root / "settings" / "Veltrano" / "Archicad";
        fs::create_directories(folder);
        std::ofstream(folder / "settingsv11.json", std::ios::binary) << *settings;
    }
    const fs::path script = work / "start.session";
    std::ofstream(script) << "addon load " << ZV_ADDON_MODULE << "\naddon unload\n";
    return Run({hostsim, "session", "--root", root.string(), "--script", script.string()},
               root.string() + ".log", "");
}

// Measures every settings case against the start without a settings file; false when one did not run.
bool MeasureSettings(const std::string& hostsim, const fs::path& work, bool& keepLogs) {
    const CommandRun normal = StartAddOn(hostsim, work / "settings-none", nullptr, work);
    std::printf("\nthe add-on's start without a settings file: %ld KiB\n", normal.peakKiB);
    std::printf("peak memory of the start beyond that, goal: at most +%ld MiB\n", goalMiB);
    bool allRan = normal.exitCode == 0 && normal.peakKiB >= 0;
    for (const SettingsCase& c : settingsCases) {
        const std::string settings =
            c.count == 0 ? LargestSettings(c.element) : SettingsDocument(c.element, c.count);
        const bool taken = SettingsReadWhole(settings);
        const CommandRun start = StartAddOn(hostsim, work / c.name, &settings, work);
        const long extra = start.peakKiB - normal.peakKiB;
        std::printf("%-42s %8zu bytes  %-8s  start %-9s%s  %s\n", c.name, settings.size(),
                    taken ? "read" : "refused", MiB(extra).c_str(), start.exitCode == 0 ? "" : " (failed)",
                    extra <= goalMiB * 1024 ? "within the goal" : "OVER THE GOAL");
        allRan = allRan && start.peakKiB >= 0;
        keepLogs = keepLogs || start.exitCode != 0;
    }
    return allRan;
}

} // namespace

// The reader's own process: reads the metadata file into the texture metadata model and ends.
int ReadMetadata(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::string document(std::istreambuf_iterator<char>(in), {});
    const auto meta =
        zorvane::json::FromJsonString<veltrano::models::MetaFile>(document.data(), document.size());
    return meta.TextureId.value.has_value() ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read")
        return ReadMetadata(argv[2]);
    try {
        const std::string hostsim = argc > 1 ? argv[1] : ZV_HOSTSIM_PROGRAM;
        const auto fixtures = standin::MakeFixtureTextures();
        const standin::FixtureTexture* normal = nullptr;
        for (const auto& fixture : fixtures)
            if (fixture.name == "normal")
                normal = &fixture;
        if (normal == nullptr || !normal->metadata)
            throw std::runtime_error("the stand-in has no normal texture");

        struct Measured {
            std::string name;
            std::string document;
            int files = 1;
            int packages = 1;
        };
        std::vector<Measured> measured;
        for (const Case& c : cases)
            measured.push_back({c.name, LargestAccepted(*normal->metadata, c)});
        measured.push_back(
            {std::string(cases[repeatedCase].name) + " x" + std::to_string(repeatedFiles) + " files",
             measured[repeatedCase].document, repeatedFiles, 1});
        measured.push_back(
            {std::string(cases[repeatedCase].name) + " x" + std::to_string(repeatedPackages) + " packages",
             measured[repeatedCase].document, 1, repeatedPackages});
        for (const Measured& m : measured)
            if (m.document.size() > metadataCap)
                throw std::runtime_error(m.name + " is over the metadata cap");

        const fs::path work = fs::temp_directory_path() / ("json-worst-case-" + std::to_string(getpid()));
        fs::create_directories(work);
        // The reader alone, in a process of its own: this program again, reading the document from a file.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        std::vector<long> reader;
        for (std::size_t i = 0; i < measured.size(); ++i) {
            const fs::path file = work / ("document-" + std::to_string(i) + ".json");
            std::ofstream(file, std::ios::binary) << measured[i].document;
            const CommandRun read = Run({self, "--read", file.string()}, work / "reader.log", "");
            reader.push_back(read.exitCode == 0 ? read.peakKiB : -1);
        }
        zvtest::TestCertificateAuthority authority("Worst-case benchmark root");
        const fs::path caFile = work / "ca.pem";
        std::ofstream(caFile) << authority.CertificatePem();
        zvtest::LoopbackTlsServer server(authority.Issue({}), "127.0.0.1", 443);

        std::vector<CommandRun> imports;
        std::vector<CommandRun> surfaces;
        long timedNormalKiB = -1;
        for (std::size_t i = 0; i < measured.size(); ++i) {
            const Measured& m = measured[i];
            server.SetResponse(zvtest::MakeHttpResponse(200, "OK",
                                                        Package(normal->package, m.document, m.files),
                                                        {{"Content-Type", "application/zip"}}));
            std::string name = m.name;
            std::replace(name.begin(), name.end(), ' ', '-');
            std::vector<std::string> import = {hostsim, "import", "--root",
                                               (work / (name + "-import")).string()};
            for (int p = 0; p < m.packages; ++p)
                import.push_back(address);
            imports.push_back(Run(import, work / (name + "-import.log"), caFile.string()));
            if (i == 0) {
                // The independent measure, once: the same command under /usr/bin/time -v.
                import[3] = (work / "normal-timed").string();
                timedNormalKiB = TimedPeakKiB(import, work / "normal-timed.log", caFile.string());
            }
            surfaces.push_back(Run({hostsim, "surface", "--root", (work / (name + "-surface")).string(),
                                    "--name", "Gevel", address},
                                   work / (name + "-surface.log"), caFile.string()));
        }

        std::printf("normal: reader %ld KiB, import %ld KiB (/usr/bin/time -v: %ld KiB), surface %ld KiB\n",
                    reader[0], imports[0].peakKiB, timedNormalKiB, surfaces[0].peakKiB);
        std::printf("peak memory beyond the normal metadata's, goal: at most +%ld MiB\n", goalMiB);
        bool allRan = true;
        bool keepLogs = false;
        for (std::size_t i = 1; i < measured.size(); ++i) {
            const long importExtra = imports[i].peakKiB - imports[0].peakKiB;
            const long surfaceExtra = surfaces[i].peakKiB - surfaces[0].peakKiB;
            const bool within = std::max(importExtra, surfaceExtra) <= goalMiB * 1024;
            std::printf("%-42s %8zu bytes  reader %-9s  import %-9s%s  surface %-9s%s  %s\n",
                        measured[i].name.c_str(), measured[i].document.size(),
                        MiB(reader[i] - reader[0]).c_str(), MiB(importExtra).c_str(),
                        imports[i].exitCode == 0 ? "" : " (failed)", MiB(surfaceExtra).c_str(),
                        surfaces[i].exitCode == 0 ? "" : " (failed)",
                        within ? "within the goal" : "OVER THE GOAL");
            allRan = allRan && reader[i] >= 0 && imports[i].peakKiB >= 0 && surfaces[i].peakKiB >= 0;
            keepLogs = keepLogs || imports[i].exitCode != 0 || surfaces[i].exitCode != 0;
        }
        if (imports[0].exitCode != 0 || surfaces[0].exitCode != 0 || reader[0] < 0) {
            std::fprintf(stderr, "the normal package did not import; the logs are in %s\n", work.c_str());
            return 1;
        }
        if (!MeasurePictures(hostsim, normal->package, imports[0].peakKiB, server, work, caFile.string())) {
            allRan = false;
            keepLogs = true;
        }
        allRan = MeasureSettings(hostsim, work, keepLogs) && allRan;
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
