#include "e2e/ImportTestSupport.hpp"

#include "hostsim/ScratchFolder.hpp"
#include "testing/ChildProcess.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

using zvtest::ProgramRun;

// Runs the hostsim program to its end with the arguments and one more environment variable, and gathers
// what it wrote. A program still running after two minutes is killed and fails the test.
ProgramRun RunHostsim(const std::vector<std::string>& arguments, const std::string& extraVariable = "") {
    std::vector<std::string> variables;
    // Only a non-empty variable is passed, so the default adds nothing to the child's environment.
    if (!extraVariable.empty())
        variables.push_back(extraVariable);
    return zvtest::RunProgram(HOSTSIM_PATH, arguments, variables, 120s);
}

// Builds one line of the report's "sections:" list: four spaces, the type, the byte count
// right-aligned in eight columns, two spaces and the summary. For example, ("CPYR", 12, "\"(c)
// Veltrano\"") gives four spaces, CPYR, a space, six spaces, 12 bytes, two spaces, then the quoted
// summary.
std::string SectionLine(const char* type, std::size_t bytes, const std::string& summary) {
    // The largest size_t has 20 digits; with " bytes" and the terminator that is 27 characters,
    // within 32.
    char size[32];
    std::snprintf(size, sizeof size, "%8zu bytes", bytes);
    return std::string("    ") + type + " " + size + "  " + summary + "\n";
}

// The program against the stand-in service on 127.0.0.1:443, trusting the authority it wrote to a file.
class HostsimImportProgramPort443Test : public e2etest::StandinProgramTest {};

TEST_F(HostsimImportProgramPort443Test, ImportsATextureAndPrintsWhatHappenedAndWhereThePartIs) {
    const fs::path root = scratch.Path() / "demo";
    const std::string g = standin::fixtureIds::normal;
    const std::string message = R"({"message":"Gevelsteen","isError":false,"msgType":"TEXTURE_DOWNLOAD"})";

    const ProgramRun run = RunHostsim({"import", "--root", root.string(), Address("normal")}, Trust());

    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path library = root / "projects" / "project1" / "Embedded Library";
    const std::string folder =
        "Rood genuanceerd/Halfsteens verband - WF 210x50x100/Voeg lichtgrijs 1.20-1.00";
    // The part's folder name joins "Gevelsteen_" with the fixture's id, the same id as g.
    const fs::path part = library / folder / ("Gevelsteen_" + g + ".libpart");
    const fs::path script = part / "4-1DSC.gdl";
    const fs::path preview = part / "5-GIFF.gif";
    // These are asserts, not expects, because both files are read or measured below.
    ASSERT_TRUE(fs::is_regular_file(script));
    ASSERT_TRUE(fs::is_regular_file(preview));
    const std::string scriptText = zvtest::ReadWholeFile(script);
    // Counts newline characters, and the expected report must give this number of lines.
    const std::size_t scriptLines =
        static_cast<std::size_t>(std::count(scriptText.begin(), scriptText.end(), '\n'));

    std::string expected = "project: " + (root / "projects" / "project1").string() + "\n" +
                           "embedded library: " + library.string() + "\n\n" +
                           "import 1 of 1: " + Address("normal") + "\n";
    const char* const extracted[] = {"metadata.json", "diffuse.jpg", "albedo.jpg", "ao.jpg",
                                     "alpha.jpg",     "normal.jpg",  "hatch.txt"};
    // The package is unpacked in the import's own temporary folder, whose name ends in six random characters.
    const std::string temporary = "Extracted: " + (root / "temp").string() + "/";
    // The first "Extracted:" line shows where the import's own folder starts in the output.
    const std::size_t at = run.out.find(temporary);
    ASSERT_NE(at, std::string::npos) << run.out;
    // Takes exactly as many characters as "VeltranoAddOn-XXXXXX", 20, which is the prefix plus the
    // six random ones.
    const std::string ownFolder =
        run.out.substr(at + temporary.size(), std::string("VeltranoAddOn-XXXXXX").size());
    EXPECT_TRUE(ownFolder.starts_with("VeltranoAddOn-")) << ownFolder;
    // Seven lines, numbered 1 to 7 of 7 in the order of the extracted array.
    for (int i = 0; i < 7; ++i)
        expected += "Extracted: " + (root / "temp" / ownFolder / "Untitled1" / extracted[i]).string() + " (" +
                    std::to_string(i + 1) + " of 7)\n";
    // The fixed middle of the report: the message window's life, the result and message, the tree
    // of library changes, and the part's names and ids.
    expected += R"(window 5 shown: "Msg", 1244x788, page https://localhost/import-texture-complete
window 5 page: getMessage answers )" +
                message + R"(
window 5 closed
result: true
message: )" + message +
                R"(
library changes:
  Rood genuanceerd/
    Halfsteens verband - WF 210x50x100/
      Voeg lichtgrijs 1.20-1.00/
        Gevelsteen_6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7.libpart/
          1-CTXT.txt
          2-KWRD.txt
          3-CPYR.txt
          4-1DSC.gdl
          5-GIFF.gif
          6-VLT1.json
          part.json
  veltrano/
    rawimages/
      6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7_albedo.jpg
      6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7_alpha.jpg
      6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7_ao.jpg
      6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7_diffuse.jpg
      6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7_normal.jpg
part written:
  name: Gevelsteen_6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7
  library folder: Rood genuanceerd/Halfsteens verband - WF 210x50x100/Voeg lichtgrijs 1.20-1.00
  unique id: {6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7}-{6F1C2A3B-4D5E-4F60-8A71-92B3C4D5E6F7}
  parent id: {F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}
  sections:
)";
    // The first three sizes are fixed. The 1DSC size equals the script file's size, GIFF is 10
    // bytes more than the GIF file, and VLT1 equals the JSON file's size.
    expected += SectionLine("CTXT", 50, "\"Library Part written by veltrano texture generator\"");
    expected += SectionLine("KWRD", 36, "\"" + g + "\"");
    expected += SectionLine("CPYR", 12, "\"(c) Veltrano\"");
    expected += SectionLine("1DSC", scriptText.size(),
                            "GDL master script, " + std::to_string(scriptLines) + " lines");
    expected += SectionLine("GIFF", 10 + fs::file_size(preview), "preview picture, image/gif");
    expected += SectionLine("VLT1", fs::file_size(part / "6-VLT1.json"), "texture metadata, JSON");
    expected += "master script: " + script.string() + "\n" + "preview GIF: " + preview.string() + "\n";
    // The whole output is compared, so any extra or missing line fails.
    EXPECT_EQ(run.out, expected);
}

TEST_F(HostsimImportProgramPort443Test, ReportsEachAddressInTurnAndFailsWhenOneImportFailed) {
    const fs::path root = scratch.Path() / "demo";
    const std::string unknown = "https://localhost/api/textures/update/00000000-0000-4000-8000-000000000001";

    const ProgramRun run =
        RunHostsim({"import", "--root=" + root.string(), unknown, Address("normal")}, Trust());

    // Exit code 1 when any import failed, even though the later import still runs and succeeds.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    // The leading newline makes the match start at a line; everything before it is the first
    // import's report.
    const std::size_t second = run.out.find("\nimport 2 of 2: " + Address("normal") + "\n");
    ASSERT_NE(second, std::string::npos) << run.out;
    const std::string first = run.out.substr(0, second);
    // The failed download is told as every failed import is: "Failed" in the message window, and the step
    // and the reason in the debug output, which the program prints.
    const std::string failed = R"({"message":"Failed","isError":true,"msgType":"TEXTURE_DOWNLOAD"})";
    // Searched for rather than compared, because the first report also begins with the project
    // lines.
    EXPECT_NE(
        first.find("import 1 of 2: " + unknown +
                   "\nwindow 5 shown: \"Msg\", 1244x788, page https://localhost/import-texture-complete\n"
                   "window 5 page: getMessage answers " +
                   failed +
                   "\nwindow 5 closed\n"
                   "result: false\nmessage: " +
                   failed +
                   "\ndebug output: Texture import of " + unknown +
                   " failed while downloading the package: the answer's status is 404\n"
                   "library changes: none\n"
                   "part written: none\n"),
        std::string::npos)
        << first;
    // Searching from second checks only the second import's report.
    EXPECT_NE(run.out.find("result: true\n", second), std::string::npos);
    EXPECT_NE(run.out.find("master script: ", second), std::string::npos);
}

// Each import lists what it changed in the library, not what earlier imports put there; each package's
// unpacking counts its own files.
TEST_F(HostsimImportProgramPort443Test, EachImportListsOnlyItsOwnChanges) {
    const fs::path root = scratch.Path() / "demo";
    const std::string first = standin::fixtureIds::normal;
    const std::string second = standin::fixtureIds::threeArticles;

    const ProgramRun run = RunHostsim(
        {"import", "--root", root.string(), Address("normal"), Address("three-articles")}, Trust());

    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // one ends before the second header and two starts at its newline, so each holds one import's
    // report.
    const std::size_t split = run.out.find("\nimport 2 of 2: ");
    ASSERT_NE(split, std::string::npos) << run.out;
    const std::string one = run.out.substr(0, split);
    const std::string two = run.out.substr(split);
    // Returns the text from "library changes:" up to "part written:", or an empty string when
    // either is missing. The checks that follow then fail, since an empty text holds neither id.
    const auto changes = [](const std::string& report) {
        const std::size_t from = report.find("library changes:\n");
        const std::size_t to = report.find("part written:", from);
        return from == std::string::npos || to == std::string::npos ? std::string()
                                                                    : report.substr(from, to - from);
    };
    // Each tuple holds a report, the id of the texture it imported, and the other import's id.
    for (const auto& [report, own, other] :
         {std::tuple{one, first, second}, std::tuple{two, second, first}}) {
        const std::string listed = changes(report);
        EXPECT_NE(listed.find("_" + own + ".libpart/\n"), std::string::npos) << listed;
        // The indents match the change tree: rawimages/ at four spaces, its images at six.
        EXPECT_NE(listed.find("    rawimages/\n      " + own + "_"), std::string::npos) << listed;
        EXPECT_EQ(listed.find(other), std::string::npos) << listed;
        // A file count carried over from the earlier package would reach " (8 of " in the second
        // report, since the normal package unpacks seven files.
        EXPECT_NE(report.find(" (1 of "), std::string::npos) << report;
        EXPECT_EQ(report.find(" (8 of "), std::string::npos) << report;
    }
}

TEST_F(HostsimImportProgramPort443Test, PutsSurfacesOfTheImportedTextureAndGivesEachABuildingMaterial) {
    const fs::path root = scratch.Path() / "demo";
    const std::string g = standin::fixtureIds::normal;

    const ProgramRun run = RunHostsim(
        {"surface", "--root", root.string(), "--name", "Gevel noord", "--name=Gevel zuid", Address("normal")},
        Trust());

    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    // The comparison starts at the result, leaving out the import's earlier lines.
    const std::size_t result = run.out.find("result: true\n");
    ASSERT_NE(result, std::string::npos) << run.out;
    // The building material's block, the same for both surfaces, ending with the texture's id as
    // the add-on data.
    const std::string material = R"(
  manufacturer: veltrano
  KODE13: 0.58
  KODE11: 1750
  classification: veltrano / GevelStenen
  property: Vorstbestandheid (KODE02) = F2
  property: Wateropname (KODE05) = 8,5
  add-on data: )" + g + "\n";
    // Each surface takes the albedo image of the imported texture, and building material n names
    // surface n.
    const std::string expected =
        "result: true\ntexture: " + g + "\n" + "surface 1: Gevel noord, texture veltrano/rawimages/" + g +
        "_albedo.jpg\n" + "surface 2: Gevel zuid, texture veltrano/rawimages/" + g + "_albedo.jpg\n" +
        "building material 1: Gevel noord\n  surface: 1" + material +
        "building material 2: Gevel zuid\n  surface: 2" + material + "undo steps: props props\n";
    EXPECT_EQ(run.out.substr(result), expected);
}

// Mistakes on the command line end the program before a host is made.
const char* const usage =
    "usage: hostsim import --root DIR URL...\n"
    "       hostsim surface --root DIR --name NAME [--name NAME]... URL\n"
    "       hostsim window --root DIR --ca-file PEM --pages-port PORT --screenshot PNG WINDOW\n"
    "       hostsim session --root DIR [--script FILE] [--browser [--ca-file PEM] [--pages-port PORT]]\n"
    "       hostsim --help\n";

// what names the test case, arguments is the command line, and error is the message expected after
// "hostsim: ".
struct UsageCase {
    std::string what;
    std::vector<std::string> arguments;
    std::string error;
};

class HostsimUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostsimUsageTest, IsRefusedWithTheUsage) {
    const ProgramRun run = RunHostsim(GetParam().arguments);
    // Exit code 2 marks a refused command line, as against 1 for a failed import.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "hostsim: " + GetParam().error + "\n" + usage);
}

// The test names come from what, so each must be unique and made of letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostsimUsageTest,
    ::testing::Values(
        UsageCase{"nothing", {}, "no command given"},
        UsageCase{"unknown_command", {"export"}, "unknown command \"export\""},
        UsageCase{"no_root", {"import", "https://localhost/x"}, "import needs --root DIR"},
        UsageCase{
            "root_without_folder", {"import", "https://localhost/x", "--root"}, "--root needs a folder"},
        UsageCase{"no_address", {"import", "--root", "somewhere"}, "import needs at least one address"},
        UsageCase{
            "unknown_option", {"import", "--rot", "x", "https://localhost/x"}, "unknown option \"--rot\""},
        UsageCase{"window_without_options",
                  {"window", "3"},
                  "window needs --root, --ca-file, --pages-port and --screenshot"},
        UsageCase{"window_bad_port",
                  {"window", "--root", "r", "--ca-file", "ca.pem", "--pages-port", "99999", "--screenshot",
                   "w.png", "3"},
                  "--pages-port needs a port from 1 to 65535, not \"99999\""},
        UsageCase{"window_number_out_of_range",
                  {"window", "--root=r", "--ca-file=ca.pem", "--pages-port=8443", "--screenshot=w.png", "6"},
                  "the window is a number from 1 to 5, not \"6\""},
        UsageCase{"window_option_without_value", {"window", "--root"}, "--root needs a folder"},
        UsageCase{"surface_without_name",
                  {"surface", "--root", "x", "https://localhost/x"},
                  "surface needs at least one --name NAME"},
        UsageCase{"surface_name_without_value",
                  {"surface", "--root", "x", "https://localhost/x", "--name"},
                  "--name needs a value"},
        UsageCase{"surface_empty_name",
                  {"surface", "--root", "x", "--name=", "https://localhost/x"},
                  "a surface needs a name"},
        UsageCase{"surface_two_addresses",
                  {"surface", "--root", "x", "--name", "a", "https://localhost/x", "https://localhost/y"},
                  "surface needs exactly one address"},
        UsageCase{
            "surface_no_root", {"surface", "--name", "a", "https://localhost/x"}, "surface needs --root DIR"},
        UsageCase{"name_for_import",
                  {"import", "--root", "x", "--name", "a", "https://localhost/x"},
                  "unknown option \"--name\""},
        UsageCase{"session_without_root", {"session"}, "session needs --root DIR"},
        UsageCase{"session_browser_option_without_browser",
                  {"session", "--root", "r", "--ca-file", "ca.pem"},
                  "--ca-file and --pages-port go with --browser"},
        UsageCase{"session_bad_port",
                  {"session", "--root", "r", "--browser", "--pages-port", "0"},
                  "--pages-port needs a port from 1 to 65535, not \"0\""},
        UsageCase{
            "session_argument", {"session", "--root", "r", "extra"}, "session takes no argument \"extra\""},
        UsageCase{"session_script_without_value",
                  {"session", "--root", "r", "--script"},
                  "--script needs a value"}),
    [](const auto& info) { return info.param.what; });

TEST(HostsimProgramTest, AnswersHelpWithTheUsage) {
    // Help goes to standard output with exit code 0, whereas mistakes go to standard error.
    const ProgramRun run = RunHostsim({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, usage);
}

TEST(HostsimProgramTest, RefusesARootThatHoldsSomethingAlready) {
    // A TEST has no fixture, so the test makes its own scratch folder.
    hostsim::ScratchFolder scratch;
    zvtest::WriteWholeFile(scratch.Path() / "earlier.txt", "earlier");

    // No trust variable and a placeholder address: the refusal comes before any download.
    const ProgramRun run = RunHostsim({"import", "--root", scratch.Path().string(), "https://localhost/x"});

    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "hostsim: the root folder must be new or empty: " + scratch.Path().string() + "\n");
    // The folder still holds only the earlier file, so the refused program wrote nothing there.
    EXPECT_EQ(zvtest::FilesBelow(scratch.Path()), std::vector<std::string>{"earlier.txt"});
}

} // namespace
