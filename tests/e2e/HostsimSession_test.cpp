// The hostsim program's session: a script drives the simulated host with the small test module loaded.

#include "hostsim/ScratchFolder.hpp"
#include "testing/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

// name becomes the test's name, exitCode is the program's expected exit code, and output is its
// whole expected standard output, which may also hold MODULE.
struct SessionCase {
    const char* name;
    // "MODULE" stands for the test module's path.
    std::string script;
    int exitCode;
    std::string output;
};

// Replaces every "MODULE" in the text with the test module's path; it is used for both the script
// and the expected output.
std::string WithModule(std::string text) {
    const std::string marker = "MODULE";
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
        text.replace(at, marker.size(), TINYADDON_MODULE_PATH);
    return text;
}

const SessionCase sessionCases[] = {
    {"AWholeSession",
     R"(# the module's one menu, chosen once
project new Demo
echo   step 1:  load
addon load MODULE
menus
menu 32600
wait report menu 32600 item 1 5
event 0x1
print report
project save
addon unload
)",
     0,
     R"(> project new Demo
project "Demo": event 0x1: -7103
> echo   step 1:  load
step 1: load
> addon load MODULE
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> menus
menu 32600 "Tiny item" icon 10001 (missing) unchecked
menu 32602 "Tiny dialog" icon 10002 (missing) unchecked
> menu 32600
menu 32600: 0
report: menu 32600 item 1
> wait report menu 32600 item 1 5
done
> event 0x1
project event 0x1: -7103
> print report
report: menu 32600 item 1
> project save
project "Demo" saved: event 0x10: -7103
> addon unload
FreeData: 0
threads left: 0
report: freed
)"},
    {"TheAddOnLoadsAgainAfterAnUnload",
     "addon load MODULE\naddon unload\naddon load MODULE\nmenu 32600\naddon unload\nmenu 32600\n", 1,
     R"(> addon load MODULE
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> addon unload
FreeData: 0
threads left: 0
report: freed
> addon load MODULE
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> menu 32600
menu 32600: 0
report: menu 32600 item 1
> addon unload
FreeData: 0
threads left: 0
report: freed
> menu 32600
session failed at line 6: menu 32600: no menu 32600 is registered
)"},
    // The unload asked for inside the add-on's dialog waits until the menu command that opened it returns;
    // the dialog closes when the script ends.
    {"AnUnloadInsideTheAddOnsDialogWaitsForItToReturn",
     "addon load MODULE\nmenu 32602\naddon unload\nmenus\n", 0,
     R"(> addon load MODULE
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> menu 32602
> addon unload
unload refused, still running: the add-on's menu handler for 32602, with the modal loop of the dialog "Tiny dialog"; it unloads once that has returned
> menus
menu 32600 "Tiny item" icon 10001 (missing) unchecked
menu 32602 "Tiny dialog" icon 10002 (missing) unchecked
the script ended with the dialog "Tiny dialog" open: closing it
menu 32602: 0
the add-on's code has returned: unloaded
FreeData: 0
threads left: 0
report: the dialog closed with 0
report: freed
)"},
    {"AnUnknownCommandStopsTheSessionNamingItsLine",
     "addon load MODULE\n# next: a mistake\n\nfrobnicate now\nmenu 32600\n", 1,
     R"(> addon load MODULE
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> frobnicate now
session failed at line 4: frobnicate now: unknown command "frobnicate"
)"},
    {"AWaitThatIsNotMetFailsAtItsTimeLimit", "addon load MODULE\nwait report freed 0.2\naddon unload\n", 1,
     R"(> addon load MODULE
CheckEnvironment: 2
RegisterInterface: 0
Initialize: 0
> wait report freed 0.2
session failed at line 2: wait report freed 0.2: not so within 0.2 s
)"},
    {"AMenuNobodyRegisteredFails", "menu 32600\n", 1,
     R"(> menu 32600
session failed at line 1: menu 32600: no menu 32600 is registered
)"},
    {"UnloadingWithoutAnAddOnFails", "  sleep 0.05  \naddon unload\n", 1,
     R"(> sleep 0.05
> addon unload
session failed at line 2: addon unload: no add-on is loaded
)"},
    {"AProjectNeverSavedCannotBeOpened", "project open Elsewhere\n", 1,
     R"(> project open Elsewhere
session failed at line 1: project open Elsewhere: no saved project Elsewhere
)"},
    {"ASelectionNeedsAGuid", "select not-a-guid\n", 1,
     R"(> select not-a-guid
session failed at line 1: select not-a-guid: "not-a-guid" is no GUID
)"},
};

// Each case gets a new scratch folder, which holds the script and the root that the session
// creates.
class HostsimSessionTest : public ::testing::TestWithParam<SessionCase> {
protected:
    hostsim::ScratchFolder scratch;
};

TEST_P(HostsimSessionTest, PrintsEachCommandWithWhatItDidAndEndsAtTheFirstFailure) {
    const SessionCase& test = GetParam();
    const auto script = scratch.Path() / "script.txt";
    // The temporary stream closes at the end of the statement, so the script is fully written
    // before the program runs.
    std::ofstream(script) << WithModule(test.script);

    const zvtest::ProgramRun run = zvtest::RunProgram(
        HOSTSIM_PATH, {"session", "--root", (scratch.Path() / "root").string(), "--script", script.string()},
        {}, 120s);

    // The output is compared first, and standard error is shown when either check fails.
    EXPECT_EQ(run.out, WithModule(test.output)) << run.err;
    EXPECT_EQ(run.exitCode, test.exitCode) << run.err;
}

// The test names come from the cases' name fields, so each must be unique.
INSTANTIATE_TEST_SUITE_P(Scripts, HostsimSessionTest, ::testing::ValuesIn(sessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
