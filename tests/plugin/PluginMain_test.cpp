// The start-up callbacks' handlers, linked into the test and entered through the simulated host.

#include "PluginMain.hpp"

#include "PluginTestSupport.hpp"
#include "fakes/FakeBrowserEngine.hpp"
#include "upkeep/UpkeepFixture.hpp"

#include "Srv_ConfigurationService.hpp"
#include "network/RelayConnection.hpp"
#include "services/FileLocation.hpp"
#include "services/GsTimer.hpp"
#include "testing/KilledChild.hpp"
#include "upkeep/BuildingMaterialService.hpp"
#include "upkeep/ClassificationService.hpp"
#include "upkeep/ProjectInfoService.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostFunctionTable.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using veltrano::services::BuildingMaterialService;
using veltrano::services::ClassificationService;
using veltrano::services::ProjectInfoService;
using zorvane::services::ConfigurationService;

// The maker's hosts answer nowhere: a request or relay connection is refused at once.
constexpr const char* RefusingHosts = "*.veltrano.example=127.0.0.2";

// The add-on started in the test's own process on a fresh simulated host.
class PluginMainTest : public UpkeepTest {
protected:
    // Runs the base fixture first, then makes every maker host refuse connections, then starts the
    // add-on the way the host does: RegisterInterface, then Initialize. A fatal failure here stops
    // the test before its body runs.
    void SetUp() override {
        UpkeepTest::SetUp();
        ::setenv("ZV_TEST_HOST_ADDRESSES", RefusingHosts, 1);
        ASSERT_EQ(RegisterInterface(), NoError);
        ASSERT_EQ(Initialize(), NoError);
        // Moves the mark past the start-up calls, so Arguments and Count in a test see only what
        // the test itself caused.
        Mark();
    }
    // Undoes SetUp in reverse order. FreeData goes first, while the host is still there, and the
    // base teardown goes last because the host belongs to the base fixture.
    void TearDown() override {
        EXPECT_EQ(FreeData(), NoError);
        // The timer that a menu may have started ends with its thread before the host goes.
        zorvane::services::GsTimer::releaseInstance();
        ::unsetenv("ZV_TEST_HOST_ADDRESSES");
        // Any fault the simulated host recorded during the test fails it here, even when every
        // other expectation passed.
        EXPECT_EQ(host->Faults(), std::vector<std::string>{});
        UpkeepTest::TearDown();
    }

    // Only calls after the mark count.
    void Mark() { mark = host->Calls().Calls().size(); }
    // Returns one string per call of the named operation recorded since the mark, in call order.
    // The check-mark tests compare against such strings, for example "32512 1 2".
    std::vector<std::string> Arguments(const char* operation) const {
        return plugintest::ArgumentsSince(host->Calls(), mark, operation);
    }
    // Counts the calls of one operation since the mark, as the number of argument strings
    // Arguments returns.
    std::size_t Count(const char* operation) const { return Arguments(operation).size(); }
    // A surface check is one count of the surfaces when nothing changed.
    std::size_t SurfaceChecks() const { return Count("HostAttributeCount"); }
    // Sharing the project's data starts with the storeys.
    std::size_t Shares() const { return Count("HostProjectStoreys"); }

    // Builds a host selection record: kind 0 means nothing is selected and gets an element count
    // of 0, any other kind counts one element. A null guid leaves the record's guid as
    // default-constructed.
    static HostSelectionInfo Selection(Int32 kind, const char* guid) {
        HostSelectionInfo selection;
        selection.kind = kind;
        if (guid != nullptr)
            selection.guid = GSGuid2APIGuid(GS::Guid(guid));
        selection.elementCount = kind == 0 ? 0 : 1;
        return selection;
    }

    // Index into the host's call log; calls before it are ignored.
    std::size_t mark = 0;
};

// ---- Project events ----

struct ProjectEventRow {
    // The value handed to the project event handler.
    UInt32 code;
    // The summary the test builds after the event, compared as one string.
    const char* expected;
};

class ProjectEventTest : public PluginMainTest, public ::testing::WithParamInterface<ProjectEventRow> {};

// Each code is judged by five effects at once: the stored surface count, whether the
// classification service was replaced, check-mark writes, shares, and surface checks.
TEST_P(ProjectEventTest, EachCodeDoesItsOwnSteps) {
    AddSurface("Glass", std::nullopt);
    AddSurface("Stone", std::nullopt);
    // Seven surfaces were never counted, so this value can be told apart from a reset, which
    // leaves 0, and a recount of the two added surfaces, which gives 2.
    BuildingMaterialService::getInstance()->lastSurfaceCount = 7;
    // Keeps the current instance so the test can see afterwards whether the event replaced it.
    const auto classification = ClassificationService::getInstance();
    Mark();

    EXPECT_EQ(host->SendProjectEvent(GetParam().code), NoError);

    // Builds one line, so that a mismatch shows every effect of the code rather than the first
    // wrong one.
    const std::string seen =
        "count " + std::to_string(BuildingMaterialService::getInstance()->lastSurfaceCount) +
        (ClassificationService::getInstance() == classification ? ", same" : ", new") + " classification, " +
        std::to_string(Count("HostMenuItemWriteFlags")) + " check mark, " + std::to_string(Shares()) +
        " share, " + std::to_string(SurfaceChecks()) + " surface check";
    EXPECT_EQ(seen, GetParam().expected);
}

// In these rows, 0x1, 0x2 and 0x4 each reset the count to 0, replace the classification, write the
// check mark and share once. 0x10 only shares. 0x80000 recounts the two surfaces through one
// surface check. 0x3 leaves the 7 untouched.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProjectEventTest,
    ::testing::Values(
        ProjectEventRow{0x1, "count 0, new classification, 1 check mark, 1 share, 0 surface check"},
        ProjectEventRow{0x2, "count 0, new classification, 1 check mark, 1 share, 0 surface check"},
        ProjectEventRow{0x4, "count 0, new classification, 1 check mark, 1 share, 0 surface check"},
        ProjectEventRow{0x10, "count 7, same classification, 0 check mark, 1 share, 0 surface check"},
        ProjectEventRow{0x80000, "count 2, same classification, 0 check mark, 0 share, 1 surface check"},
        // Two codes at once match none of them.
        ProjectEventRow{0x3, "count 7, same classification, 0 check mark, 0 share, 0 surface check"}));

// With consent set, the opening event writes flags 2 to item 1 of menu 32512, and after consent is
// withdrawn it writes 0. Arguments gathers everything since the mark, so the second expectation
// lists both writes.
TEST_F(PluginMainTest, AnOpenedProjectsConsentSetsTheCheckMark) {
    ProjectInfoService::GetInstance()->SetConsent(true);
    Mark();
    EXPECT_EQ(host->SendProjectEvent(0x4), NoError);
    EXPECT_EQ(Arguments("HostMenuItemWriteFlags"), std::vector<std::string>{"32512 1 2"});
    ProjectInfoService::GetInstance()->SetConsent(false);
    EXPECT_EQ(host->SendProjectEvent(0x1), NoError);
    EXPECT_EQ(Arguments("HostMenuItemWriteFlags"), (std::vector<std::string>{"32512 1 2", "32512 1 0"}));
}

// ---- Selection ----

constexpr const char* ElementA = "11111111-2222-4333-8444-555555555555";
// A second guid, so a step can change the element while keeping the kind.
constexpr const char* ElementB = "66666666-7777-4888-8999-AAAAAAAAAAAA";

// One selection handed to the host: its kind and element guid, with null meaning no guid.
struct SelectionStep {
    Int32 kind;
    const char* guid;
};

// A named case: the selections in order, with one expected surface-check count per step.
struct SelectionRow {
    const char* name;
    std::vector<SelectionStep> steps;
    // The surface checks each step runs.
    std::vector<std::size_t> checks;
};

class SelectionTest : public PluginMainTest, public ::testing::WithParamInterface<SelectionRow> {
protected:
    // Selecting something and then nothing leaves the remembered selection empty, whatever an
    // earlier test selected. The mark then drops these two calls.
    void SetUp() override {
        PluginMainTest::SetUp();
        // The last selection lives as long as the add-on: start every case from an empty one.
        host->ChangeSelection(Selection(1, "ABCDEF01-2345-4678-89AB-CDEF01234567"));
        host->ChangeSelection(Selection(0, nullptr));
        Mark();
    }
};

// Measures each step's surface checks as the difference around that step alone, so an earlier
// step's checks are not counted twice.
TEST_P(SelectionTest, OnlyAChangeRunsTheSurfaceCheck) {
    std::vector<std::size_t> checks;
    for (const auto& step : GetParam().steps) {
        const std::size_t before = SurfaceChecks();
        EXPECT_EQ(host->ChangeSelection(Selection(step.kind, step.guid)), NoError);
        checks.push_back(SurfaceChecks() - before);
    }
    EXPECT_EQ(checks, GetParam().checks);
}

// In these rows, a selection runs a check only when it differs from the last one. BackToTheFirst
// checks again on returning to A because only the previous selection is kept, and
// SameElementOtherKind shows that the kind takes part in the comparison.
INSTANTIATE_TEST_SUITE_P(
    Repeats, SelectionTest,
    ::testing::Values(SelectionRow{"SameElementTwice", {{1, ElementA}, {1, ElementA}}, {1, 0}},
                      SelectionRow{"NothingAfterNothing", {{0, nullptr}, {0, nullptr}}, {0, 0}},
                      SelectionRow{"NothingAfterSomething", {{1, ElementA}, {0, nullptr}}, {1, 1}},
                      SelectionRow{"AnotherElement", {{1, ElementA}, {1, ElementB}}, {1, 1}},
                      SelectionRow{"SameElementOtherKind", {{1, ElementA}, {2, ElementA}}, {1, 1}},
                      SelectionRow{
                          "BackToTheFirst", {{1, ElementA}, {0, nullptr}, {1, ElementA}}, {1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's record is gone after the call; the repeat is still recognised from the handler's own copy.
TEST_F(PluginMainTest, TheLastSelectionIsTheHandlersOwnCopy) {
    // The record is put on the heap so it can be overwritten and freed before the next selection
    // arrives.
    auto record = std::make_unique<HostSelectionInfo>(Selection(1, ElementA));
    EXPECT_EQ(host->ChangeSelection(*record), NoError);
    // Filling the freed record with 0xFF means the repeat can only be matched against data the
    // handler kept itself.
    std::memset(static_cast<void*>(record.get()), 0xFF, sizeof *record);
    record.reset();
    const std::size_t before = SurfaceChecks();
    EXPECT_EQ(host->ChangeSelection(Selection(1, ElementA)), NoError);
    // An unchanged count means the second, equal selection was recognised as a repeat.
    EXPECT_EQ(SurfaceChecks(), before);
    // Leaves the remembered selection empty again.
    host->ChangeSelection(Selection(0, nullptr));
}

// ---- Commands ----

struct Param {
    // Parameter name as the relay sends it; matching is tested against it.
    const char* name;
    const char* value;
};

// A parameter list as the relay posts it, owned by the test.
class ParamList {
public:
    // Creates a host parameter list and appends every pair as a text entry, in order. Names longer
    // than the entry's field are cut to fit it.
    explicit ParamList(const std::vector<Param>& params) {
        EXPECT_EQ(HostCommandParamsNew(&list_), NoError);
        for (const auto& param : params) {
            HostCommandParam entry;
            std::strncpy(entry.name, param.name, sizeof entry.name - 1);
            entry.type = HostCommandParamType_Text;
            // Holds the caller's string pointer; the Param values here are string literals.
            entry.value = param.value;
            EXPECT_EQ(HostCommandParamsAppend(list_, &entry), NoError);
        }
    }
    // Releases the list exactly once; copying is deleted so no second owner can release it again.
    ~ParamList() { HostCommandParamsRelease(list_); }
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;
    HostCommandParamList* get() const { return list_; }

private:
    HostCommandParamList* list_ = nullptr;
};

// The addresses whose import was tried, from the failures the import reports.
std::vector<std::string> ImportsTried(const std::string& debug) {
    std::vector<std::string> addresses;
    const std::string head = "Texture import of ";
    for (std::size_t at = debug.find(head); at != std::string::npos; at = debug.find(head, at + 1)) {
        const std::size_t start = at + head.size();
        addresses.push_back(debug.substr(start, debug.find(" failed", start) - start));
    }
    return addresses;
}

struct DownloadRow {
    const char* name;
    std::vector<Param> params;
    std::vector<std::string> imported;
};

class DownloadUrlTest : public PluginMainTest, public ::testing::WithParamInterface<DownloadRow> {};

// The handler is fetched from the host's registry under "ZV01", version 1, and called the way a
// posted command would be. Because the hosts refuse, every import fails and leaves a debug line,
// and those lines give the order.
TEST_P(DownloadUrlTest, EveryDownloadUrlParameterIsImportedInListOrder) {
    const ParamList list(GetParam().params);
    const HostCommandHandler handler = host->Registry().CommandHandler(FourCharCode("ZV01"), 1);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler(list.get()), NoError);
    EXPECT_EQ(ImportsTried(host->Outputs().DebugText()), GetParam().imported);
}

// Both addresses point at the refusing address, so the import fails at once instead of waiting.
constexpr const char* First = "https://127.0.0.2/api/textures/first";
constexpr const char* Second = "https://127.0.0.2/api/textures/second";

// In these rows, the name "DownloadUrl" matches in any letter case, but a different name such as
// "Download" or "DownloadUrl2" does not. Imports follow the list's order, not the names' order,
// and an empty list imports nothing.
INSTANTIATE_TEST_SUITE_P(
    Names, DownloadUrlTest,
    ::testing::Values(DownloadRow{"ExactName", {{"DownloadUrl", First}}, {First}},
                      DownloadRow{"LowerCase", {{"downloadurl", First}}, {First}},
                      DownloadRow{"UpperCase", {{"DOWNLOADURL", First}}, {First}},
                      DownloadRow{
                          "TwoInOrder", {{"DownloadUrl", Second}, {"downloadUrl", First}}, {Second, First}},
                      DownloadRow{"OtherNamesIgnored",
                                  {{"Download", Second}, {"DownloadUrl", First}, {"DownloadUrl2", Second}},
                                  {First}},
                      DownloadRow{"Empty", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A null list gets NoError from each handler, and not one host call is recorded after the mark.
TEST_F(PluginMainTest, ANullListIsLeftAlone) {
    EXPECT_EQ(DownloadUrlCommandHandler(nullptr), NoError);
    EXPECT_EQ(TriggerCommandHandler(nullptr), NoError);
    EventLoopCommandDone(nullptr);
    EXPECT_EQ(host->Calls().Calls().size(), mark);
}

// Adds nothing to PluginMainTest; its tests wait on another thread.
class PluginMainThreadedTest : public PluginMainTest {};

// The trigger command runs the check and lets the waiting timer go on.
TEST_F(PluginMainThreadedTest, TheTriggerCommandChecksAndReleasesTheTimer) {
    // The same trigger the timer thread waits on after posting a tick.
    const auto trigger = zorvane::services::GsTimer::getInstance()->getTrigger();
    // First a parameter named "Other", which must neither check nor release, then one named
    // "trigger".
    for (const bool named : {false, true}) {
        // Arms the trigger before each round, so each round waits on its own release.
        ASSERT_TRUE(trigger->Arm());
        const ParamList list(std::vector<Param>{{named ? "trigger" : "Other", "1"}});
        const std::size_t before = SurfaceChecks();
        EXPECT_EQ(host->Registry().CommandHandler(FourCharCode("ZV02"), 1)(list.get()), NoError);
        EXPECT_EQ(SurfaceChecks() - before, named ? 1u : 0u);
        // Waits on another thread so a release that never comes cannot hang the test. It allows 5s
        // where a release is expected and only 200ms where none should come.
        auto waiter = std::async(std::launch::async, [trigger] { return trigger->Wait(); });
        const bool released = waiter.wait_for(named ? 5s : 200ms) == std::future_status::ready;
        EXPECT_EQ(released, named);
        // Releases the waiter by hand. Otherwise the destructor of the future returned by
        // std::async would block until Wait returned.
        if (!released) {
            trigger->Notify();
            EXPECT_TRUE(waiter.get());
        }
    }
}

// ---- Exceptions ----

// What the host's throwing operations throw; each row of the tables below picks one.
enum class Thrown { General, Standard, Other };
// A global because the replacement table entries are captureless lambdas converted to function
// pointers, which cannot carry state.
Thrown thrown = Thrown::General;

// A host library that throws instead of answering, as the add-on may meet it: a GS exception that carries
// an error code of its own, a standard exception, anything else.
[[noreturn]] GSErrCode Throw() {
    // Throws the kind currently in thrown; Thrown::Other falls through to throwing a plain int.
    switch (thrown) {
    case Thrown::General:
        // Its own error code, -1234, differs from every result the callbacks are expected to
        // return, so passing it on would be seen.
        throw GS::GeneralException(GS::UniString("the host's library failed"), -1234);
    case Thrown::Standard:
        throw std::runtime_error("the host's library failed");
    case Thrown::Other:
        break;
    }
    throw 42;
}

// The simulated host with some operations that throw, for as long as it lives; with `readableLists` its
// command parameter lists can still be read.
class ThrowingHost {
public:
    // Copies the host's current function table, replaces the menu, project-block, attribute-count
    // and, unless kept readable, command-parameter-count entries with throwing ones, and installs
    // the copy. The destructor puts the saved table back.
    explicit ThrowingHost(const hostsim::SimulatedHost& host, bool readableLists = false)
        : original(host.FunctionTable()) {
        HostFunctionTable table = original;
        table.menuAdd = [](void*, Int16, Int16, Int32, Int32) -> GSErrCode { Throw(); };
        table.menuSetHandler = [](void*, Int16, HostMenuHandler) -> GSErrCode { Throw(); };
        table.projectBlockRead = [](void*, HostProjectBlock*, const GS::UniString&) -> GSErrCode { Throw(); };
        table.attributeCount = [](void*, Int32, Int32*) -> GSErrCode { Throw(); };
        // The trigger handler must read its parameter list before it reaches the surface check, so
        // that test keeps commandParamsCount working.
        if (!readableLists)
            table.commandParamsCount = [](void*, const HostCommandParamList*, Int32*) -> GSErrCode {
                Throw();
            };
        HostInterface::SetHostFunctionTable(&table);
    }
    ~ThrowingHost() { HostInterface::SetHostFunctionTable(&original); }
    ThrowingHost(const ThrowingHost&) = delete;
    ThrowingHost& operator=(const ThrowingHost&) = delete;

private:
    // The table in force before this object was made; restored on destruction.
    HostFunctionTable original;
};

// Whatever a callback or handler meets, the host gets the result the callback promises after a failure:
// never the exception's own error code, and never the exception.
TEST_F(PluginMainTest, AfterAnExceptionEveryCallbackAnswersItsOwnResult) {
    // Item 1 of menu 32512 is the item whose check mark the consent tests watch.
    HostMenuParams consentMenu{};
    consentMenu.menuResId = 32512;
    consentMenu.itemIndex = 1;
    // Each call selects something new, so that the handler does not pass over an unchanged selection.
    bool firstElement = false;
    // Alternates between two guids, so each call differs from the last remembered selection.
    const auto select = [&] {
        firstElement = !firstElement;
        const HostSelectionInfo selection =
            Selection(2, firstElement ? "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9"
                                      : "5B7F3C9A-1D2E-4F60-8A9B-0C1D2E3F4A5B");
        return SelectionChangeHandler(&selection);
    };
    const ParamList download(std::vector<Param>{{"DownloadUrl", "https://textures.veltrano.example/a.zip"}});
    // Each callback with the result the host must get after a failure. RegisterInterface and
    // Initialize answer -7003, and the handlers answer NoError.
    const struct {
        const char* name;
        std::function<GSErrCode()> call;
        GSErrCode result;
    } callbacks[] = {
        {"RegisterInterface", [] { return RegisterInterface(); }, -7003},
        {"Initialize", [] { return Initialize(); }, -7003},
        {"MenuCommandHandler", [&] { return MenuCommandHandler(&consentMenu); }, NoError},
        {"ProjectEventHandler", [] { return ProjectEventHandler(0x80000); }, NoError},
        {"SelectionChangeHandler", select, NoError},
        {"DownloadUrlCommandHandler", [&] { return DownloadUrlCommandHandler(download.get()); }, NoError},
    };
    // Every exception kind meets every callback. A new ThrowingHost per callback restores the real
    // table between calls.
    for (const Thrown kind : {Thrown::General, Thrown::Standard, Thrown::Other}) {
        thrown = kind;
        for (const auto& callback : callbacks) {
            SCOPED_TRACE(std::string(callback.name) + " with thrown kind " +
                         std::to_string(static_cast<int>(kind)));
            const ThrowingHost throwing(*host);
            // Starts at -1 so that a call which throws leaves a value the EXPECT_EQ below also
            // reports.
            GSErrCode result = -1;
            EXPECT_NO_THROW(result = callback.call());
            EXPECT_EQ(result, callback.result);
        }
    }
}

// The timer thread waits for its tick's handler: the handler lets it go on also when the check throws, so
// that one failed check does not end the surface check for the rest of the session.
TEST_F(PluginMainThreadedTest, AThrowingSurfaceCheckStillReleasesTheTimer) {
    // The trigger the timer thread waits on after each tick.
    const auto trigger = zorvane::services::GsTimer::getInstance()->getTrigger();
    const ParamList list(std::vector<Param>{{"Trigger", "1"}});
    for (const Thrown kind : {Thrown::General, Thrown::Standard, Thrown::Other}) {
        SCOPED_TRACE(static_cast<int>(kind));
        thrown = kind;
        // Each round arms anew, so a release in one round does not satisfy the next.
        ASSERT_TRUE(trigger->Arm());
        GSErrCode result = -1;
        {
            // Scoped so the real table is back before waiting. Lists stay readable, so the handler
            // reaches the throwing attribute count inside the check.
            const ThrowingHost throwing(*host, true);
            EXPECT_NO_THROW(result = TriggerCommandHandler(list.get()));
        }
        EXPECT_EQ(result, NoError);
        auto waiter = std::async(std::launch::async, [trigger] { return trigger->Wait(); });
        const bool released = waiter.wait_for(5s) == std::future_status::ready;
        EXPECT_TRUE(released);
        // Notifying ends the waiter, so the future's destructor does not block on a release that
        // never came.
        if (!released) {
            trigger->Notify();
            waiter.get();
        }
    }
    // The next tick's check runs as usual.
    ASSERT_TRUE(trigger->Arm());
    const std::size_t before = SurfaceChecks();
    EXPECT_EQ(TriggerCommandHandler(list.get()), NoError);
    EXPECT_EQ(SurfaceChecks() - before, 1u);
    EXPECT_TRUE(trigger->Wait());
}

// The textures menu starts the relay and the surface-check timer; FreeData ends both threads, so that no
// tick is posted to the host while the module is being unloaded.
TEST_F(PluginMainThreadedTest, FreeDataEndsTheRelayAndTheTimer) {
    // Threads before the menu starts anything, to compare against once FreeData has run.
    const int before = plugintest::BaselineThreadCount();
    // Selecting menu 32501 starts both the relay and the timer threads.
    EXPECT_EQ(host->SelectMenu(32501), NoError);
    EXPECT_GT(plugintest::ThreadCount(), before);
    // FreeData is called again in TearDown, which also expects NoError, so a second call after
    // this one must succeed.
    EXPECT_EQ(FreeData(), NoError);
    EXPECT_EQ(plugintest::ThreadCountSettlingAt(before), before);
}

// The list is made directly, so the host's live count goes from 0 to 1. The completion callback
// must bring it back to 0.
TEST_F(PluginMainTest, ThePostedCommandsCompletionReleasesItsList) {
    HostCommandParamList* list = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&list), NoError);
    EXPECT_EQ(host->ParamLists().LiveCount(), 1u);
    EventLoopCommandDone(list);
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
}

// ---- The services menu and its consent ----

class ServicesMenuTest : public PluginMainTest, public ::testing::WithParamInterface<bool> {};

// The ShareData window's page gives consent (or not) and then the user closes it.
TEST_P(ServicesMenuTest, WithoutConsentTheWindowDecides) {
    // True runs the case where the page gives consent; false runs the case where the user closes
    // the window without it.
    const bool accept = GetParam();
    // The state is shared between the test and the fake engine, so the hooks below can see
    // navigations and answers.
    auto browser = std::make_shared<zvtest::FakeBrowserEngine::State>();
    host->Windows().UseBrowser(std::make_unique<zvtest::FakeBrowserEngine>(browser));
    // When accepting, a page whose address contains "/data-consent" queues the consent_accept
    // call.
    browser->onNavigate = [&](hostsim::PageId page, const std::string& url) {
        if (accept && url.find("/data-consent") != std::string::npos)
            browser->QueueCall(page, "consent_accept");
    };
    std::vector<std::string> dialogs;
    // The modal loop closes the window at once when declining. When accepting, it closes only
    // after one answer has arrived, so consent is given before the close.
    host->Windows().SetModalHook([&](Int32 windowId) {
        if (!accept || browser->answers.size() == 1) {
            dialogs.push_back(host->Windows().Find(windowId)->title.ToUtf8());
            host->Windows().RequestClose(windowId);
        }
    });
    // Without stored consent, the services menu has to ask through the window.
    ASSERT_FALSE(ProjectInfoService::GetInstance()->HasConsent());

    EXPECT_EQ(host->SelectMenu(32503), NoError);

    // Exactly one modal window opens, titled "ShareData".
    EXPECT_EQ(dialogs, std::vector<std::string>{"ShareData"});
    EXPECT_EQ(ProjectInfoService::GetInstance()->HasConsent(), accept);
    // Consent writes flags 2 to item 1 of menu 32512, shares the project and keeps the add-on
    // loaded. Declining does none of these.
    EXPECT_EQ(Arguments("HostMenuItemWriteFlags"),
              accept ? std::vector<std::string>{"32512 1 2"} : std::vector<std::string>{});
    EXPECT_EQ(Shares() > 0, accept);
    EXPECT_EQ(Arguments("HostKeepLoaded"),
              accept ? std::vector<std::string>{"true"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Consent, ServicesMenuTest, ::testing::Bool());

// With consent already given, the menu skips the window and has the same three effects as
// accepting in the window.
TEST_F(PluginMainTest, WithConsentTheServicesMenuOpensNoWindow) {
    ProjectInfoService::GetInstance()->SetConsent(true);
    Mark();
    EXPECT_EQ(host->SelectMenu(32503), NoError);
    EXPECT_TRUE(host->Windows().WindowIds().empty());
    EXPECT_EQ(Arguments("HostMenuItemWriteFlags"), std::vector<std::string>{"32512 1 2"});
    EXPECT_GT(Shares(), 0u);
    EXPECT_EQ(Arguments("HostKeepLoaded"), std::vector<std::string>{"true"});
}

// ---- The page openers ----

constexpr const char* AppId = "6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5";
// Appears in the address only in rows with withProject.
constexpr const char* ProjectId = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

// services chooses which opener runs, withProject decides whether a project id is passed, and
// address is the exact expected URL.
struct PageRow {
    const char* name;
    bool services;
    bool withProject;
    const char* address;
};

class PageOpenerTest : public PluginMainTest, public ::testing::WithParamInterface<PageRow> {
protected:
    // Calls the opener the row names, passing the project id only when the row asks for one.
    void Open(const PageRow& row) {
        const API_Guid appId = GSGuid2APIGuid(GS::Guid(AppId));
        const std::optional<API_Guid> projectId =
            row.withProject ? std::optional(GSGuid2APIGuid(GS::Guid(ProjectId))) : std::nullopt;
        if (row.services)
            OpenServicesPage(appId, projectId);
        else
            OpenTextureGeneratorPage(appId, projectId);
    }
};

TEST_P(PageOpenerTest, TheShellOpensTheLanguagesPageWithTheRelayAddress) {
    // The expected addresses are for this language, so the test stops if the configuration has
    // another one.
    ASSERT_EQ(ConfigurationService::getInstance()->getLanguage(), GS::UniString("nl-BE"));
    Open(GetParam());
    // Exactly one shell call, with verb "Open" and the row's full address.
    EXPECT_EQ(host->Outputs().ShellOpens(), (std::vector<hostsim::ShellOpen>{{"Open", GetParam().address}}));
}

// Without a configuration for the language there is no page to open.
TEST_P(PageOpenerTest, NoPageOpensWithoutAMatchingLanguage) {
    // The language is restored before the expectation, so the shared configuration service is back
    // to nl-BE for later tests.
    ConfigurationService::getInstance()->SetLanguage(GS::UniString("xx-XX"));
    Open(GetParam());
    ConfigurationService::getInstance()->SetLanguage(GS::UniString("nl-BE"));
    EXPECT_EQ(host->Outputs().ShellOpens(), std::vector<hostsim::ShellOpen>{});
}

// In these rows, each address carries the relay address ending in AppId, followed by the
// PluginVersion parameter. ProjectId is added only in rows with withProject.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageOpenerTest,
    ::testing::Values(
        PageRow{"ServicesWithoutProject", true, false,
                "https://www.veltrano.example/nl-be/kies-een-duurzaam-alternatief-voor-uw-project"
                "?download=https://relay.veltrano.example/VLTRelay/6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5"
                "/?download&PluginVersion=A28.win.v2.2.2"},
        PageRow{"ServicesWithProject", true, true,
                "https://www.veltrano.example/nl-be/kies-een-duurzaam-alternatief-voor-uw-project"
                "?download=https://relay.veltrano.example/VLTRelay/6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5"
                "/?download&PluginVersion=A28.win.v2.2.2&ProjectId=0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"},
        PageRow{"GeneratorWithProject", false, true,
                "https://www.veltrano.example/nl-be/textuurgenerator/gevelstenen?start=1"
                "&guid=3f8a52c1d7e94b06a1c5e28d9b704f6e"
                "&download=https://relay.veltrano.example/VLTRelay/6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5"
                "/?download&PluginVersion=A28.win.v2.2.2&ProjectId=0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Menu texts ----

TEST_F(PluginMainTest, WithoutAMatchingLanguageTheMenusKeepTheirTexts) {
    // An unknown language retitles nothing. Counts run from the mark, so the total of 6 comes from
    // the second call alone.
    ConfigurationService::getInstance()->SetLanguage(GS::UniString("xx-XX"));
    LocalizeMenus();
    ConfigurationService::getInstance()->SetLanguage(GS::UniString("nl-BE"));
    EXPECT_EQ(Count("HostMenuItemRetitle"), 0u);
    LocalizeMenus();
    EXPECT_EQ(Count("HostMenuItemRetitle"), 6u);
}

// Writes flags 0x5 to the item first. Checking then adds 0x2, giving 0x7, and unchecking clears
// only 0x2, giving 0x5 again, so the other bits survive both.
TEST_F(PluginMainTest, TheCheckMarkKeepsTheItemsOtherFlags) {
    HostMenuItemRef item{};
    item.menuResId = 32512;
    item.itemIndex = 1;
    Int32 flags = 0x5;
    ASSERT_EQ(HostMenuItemWriteFlags(&item, &flags), NoError);
    SetMenuItemChecked(32512, 1, true);
    EXPECT_EQ(host->Registry().Menu(32512)->itemFlags, 0x7);
    SetMenuItemChecked(32512, 1, false);
    EXPECT_EQ(host->Registry().Menu(32512)->itemFlags, 0x5);
}

} // namespace

// A host killed during an import left the add-on's temporary folder behind; the next start removes it, and
// nothing else of the temporary folder.
class StartAfterAKilledImportTest : public UpkeepTest {};

// A child process creates the add-on's temporary folder and a file through MakeTempFileLocation,
// then exits without cleaning up. The test adds a folder and a zip file that are not the add-on's,
// then starts the add-on.
TEST_F(StartAfterAKilledImportTest, RemovesWhatTheImportLeftAndNothingElse) {
    const std::filesystem::path temporary = host->SpecialLocationRoot(IO::FileSystem::Temporary);
    // The child must exit with 0, otherwise the leftover folder may never have been written.
    ASSERT_EQ(zvtest::WaitForChild(zvtest::StartChild([] {
                  new OwnTemporaryFolder(); // the process ends before the folder would
                  std::ofstream(MakeTempFileLocation("zip").ToPath()) << "half a package";
                  return 0;
              })),
              0);
    std::filesystem::create_directories(temporary / "Untitled1");
    std::ofstream(temporary / "1.zip") << "not the add-on's";
    ::setenv("ZV_TEST_HOST_ADDRESSES", RefusingHosts, 1);

    ASSERT_EQ(RegisterInterface(), NoError);
    ASSERT_EQ(Initialize(), NoError);

    // Sorted before comparing, because directory_iterator gives no fixed order.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1.zip", "Untitled1"}));
    // The debug text must report exactly one removed folder.
    EXPECT_NE(
        host->Outputs().DebugText().find("Removed 1 temporary folder(s) that an ended import left behind"),
        std::string::npos);

    // This fixture is not PluginMainTest, so it ends the add-on, releases the timer and clears the
    // variable itself.
    EXPECT_EQ(FreeData(), NoError);
    zorvane::services::GsTimer::releaseInstance();
    ::unsetenv("ZV_TEST_HOST_ADDRESSES");
}
