/*
 * Tests the simulated host that stands in for the real host's function table. Add-on calls such as
 * HostMenuAdd reach the table of the fixture's `host`, which logs each call with its arguments and
 * answer, keeps registrations in its registry and calls the registered handlers from driver
 * methods such as SelectMenu and SendProjectEvent. The file-scope handlers record what they
 * receive in shared vectors that SetUp empties before each test. The tests also cover failures on
 * demand, removed entries, main-thread checks, add-on resources, special locations and project
 * data blocks. One test runs with no host at all and checks that calls then fail as missing.
 */
#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"

#include "GSRoot/DebugPrint.hpp"
#include "InputOutput/FileSystem.hpp"
#include "Shell/ShellExecute.hpp"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace {

// Four-char command codes; the call log prints them back as their four characters, so "ZV01 1" in
// the expected log is ImportCommand with version 1.
constexpr GSType ImportCommand = FourCharCode("ZV01");
constexpr GSType CheckCommand = FourCharCode("ZV02");

// Handlers are plain function pointers and cannot capture, so they record into these globals; each
// pushes a copy of its argument so a test can inspect it after the driver returns.
std::vector<HostMenuParams> menuCalls;
std::vector<UInt32> eventCalls;
std::vector<HostSelectionInfo> selectionCalls;

GSErrCode MenuHandler(const HostMenuParams* params) {
    menuCalls.push_back(*params);
    return NoError;
}
// Lets a test check that an exception leaving a handler is stopped at the host boundary rather
// than passed on to the test.
GSErrCode ThrowingMenuHandler(const HostMenuParams*) {
    throw std::runtime_error("menu broke");
}
GSErrCode EventHandler(UInt32 code) {
    eventCalls.push_back(code);
    return NoError;
}
GSErrCode SelectionHandler(const HostSelectionInfo* selection) {
    selectionCalls.push_back(*selection);
    return NoError;
}
// Does nothing; the test only compares its address with the handler the registry stored.
GSErrCode NoCommand(HostCommandParamList*) {
    return NoError;
}

// Keeps only the name and argument text of each logged call, so one EXPECT_EQ checks both the
// order and the formatting; results and thread flags are ignored here.
std::vector<std::pair<std::string, std::string>> CallPairs(const hostsim::CallLog& log) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& call : log.Calls())
        pairs.emplace_back(call.operation, call.arguments);
    return pairs;
}

class SimulatedHostTest : public HostTest {
protected:
    // The handler vectors are globals and outlive each test, so they are emptied here before every
    // test.
    void SetUp() override {
        menuCalls.clear();
        eventCalls.clear();
        selectionCalls.clear();
    }
};

} // namespace

// A plain TEST, not the fixture, so no host exists; each sampled operation returns
// HostErr_MissingEntry.
TEST(SimulatedHostWithout, EveryOperationFailsWithoutAHost) {
    EXPECT_FALSE(HostInterface::HasHostFunctionTable());
    EXPECT_EQ(HostMenuAdd(32512, 32533, 0, 0), HostErr_MissingEntry);
    EXPECT_EQ(HostKeepLoaded(true), HostErr_MissingEntry);
    EXPECT_EQ(HostReportMessage("text", false), HostErr_MissingEntry);
    Int32 count = 0;
    EXPECT_EQ(HostAttributeCount(HostAttributeType_Surface, &count), HostErr_MissingEntry);
}

TEST_F(SimulatedHostTest, RegistrationsAreRecordedInOrderWithTheirArguments) {
    EXPECT_EQ(HostMenuAdd(32501, 32527, 0, 0), NoError);
    EXPECT_EQ(HostMenuAdd(32512, 32533, 0, 0), NoError);
    EXPECT_EQ(HostCommandDeclare(ImportCommand, 1), NoError);
    EXPECT_EQ(HostCommandDeclare(CheckCommand, 1), NoError);
    EXPECT_EQ(HostMenuSetHandler(32501, MenuHandler), NoError);
    EXPECT_EQ(HostWatchSelection(SelectionHandler), NoError);
    EXPECT_EQ(HostWatchProjectEvents(0x80017, EventHandler), NoError);
    EXPECT_EQ(HostCommandSetHandler(ImportCommand, 1, NoCommand), NoError);
    EXPECT_EQ(HostKeepLoaded(true), NoError);

    // Arguments appear in the log as formatted by the host: menu ids in decimal, command codes as
    // four characters, the event mask in hex, and no text for handler pointers (HostWatchSelection
    // logs an empty string).
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"HostMenuAdd", "32501 32527 0 0"},
        {"HostMenuAdd", "32512 32533 0 0"},
        {"HostCommandDeclare", "ZV01 1"},
        {"HostCommandDeclare", "ZV02 1"},
        {"HostMenuSetHandler", "32501"},
        {"HostWatchSelection", ""},
        {"HostWatchProjectEvents", "0x80017"},
        {"HostCommandSetHandler", "ZV01 1"},
        {"HostKeepLoaded", "true"},
    };
    EXPECT_EQ(CallPairs(host->Calls()), expected);
    EXPECT_EQ(host->Registry().Menus().size(), 2u);
    EXPECT_EQ(host->Registry().DeclaredCommands(),
              (std::vector<std::pair<GSType, Int32>>{{ImportCommand, 1}, {CheckCommand, 1}}));
    EXPECT_EQ(host->Registry().CommandHandler(ImportCommand, 1), &NoCommand);
    // CheckCommand was declared but given no handler, so the lookup yields nullptr.
    EXPECT_EQ(host->Registry().CommandHandler(CheckCommand, 1), nullptr);
    EXPECT_EQ(host->Registry().ProjectEventMask(), 0x80017u);
    EXPECT_EQ(host->Registry().KeepLoadedRequests(), std::vector<bool>{true});
}

TEST_F(SimulatedHostTest, HandlersNeedWhatTheyHandle) {
    // A handler may only be set for a menu added or a command declared first; a second add or
    // declare gives HostErr_AlreadyExists, a wrong version gives NotFound and a null handler gives
    // BadParameter.
    EXPECT_EQ(HostMenuSetHandler(32501, MenuHandler), HostErr_NotFound);
    EXPECT_EQ(HostCommandSetHandler(ImportCommand, 1, NoCommand), HostErr_NotFound);
    ASSERT_EQ(HostMenuAdd(32501, 32527, 0, 0), NoError);
    EXPECT_EQ(HostMenuAdd(32501, 32527, 0, 0), HostErr_AlreadyExists);
    ASSERT_EQ(HostCommandDeclare(ImportCommand, 1), NoError);
    EXPECT_EQ(HostCommandDeclare(ImportCommand, 1), HostErr_AlreadyExists);
    EXPECT_EQ(HostCommandSetHandler(ImportCommand, 2, NoCommand), HostErr_NotFound);
    EXPECT_EQ(HostCommandSetHandler(ImportCommand, 1, nullptr), HostErr_BadParameter);
}

TEST_F(SimulatedHostTest, MenuItemsStartWithTheResourceTextAndKeepTheirFlags) {
    // The reader answers only for list 32512, item 2; HostMenuAdd(32512, …) then stores that text
    // unchanged, caret codes included.
    host->Registry().SetResourceTextReader([](Int16 listId, Int16 item) -> std::optional<GS::UniString> {
        if (listId == 32512 && item == 2)
            return GS::UniString("Consent^ES^EE^EI^ED^EW^E3^EL^10005");
        return std::nullopt;
    });
    ASSERT_EQ(HostMenuAdd(32512, 32533, 0, 0), NoError);
    EXPECT_EQ(host->Registry().Menu(32512)->itemText, GS::UniString("Consent^ES^EE^EI^ED^EW^E3^EL^10005"));

    const HostMenuItemRef item{32512, 1};
    // Worked flags: write 0x10, read it back into a zeroed value (0x10), OR in the checked flag
    // and write again; the stored 0x12 shows the read returns the earlier write and the new bit
    // joins it.
    Int32 flags = 0x10;
    ASSERT_EQ(HostMenuItemWriteFlags(&item, &flags), NoError);
    flags = 0;
    ASSERT_EQ(HostMenuItemReadFlags(&item, &flags), NoError);
    flags |= HostMenuItemFlag_Checked;
    ASSERT_EQ(HostMenuItemWriteFlags(&item, &flags), NoError);
    EXPECT_EQ(host->Registry().Menu(32512)->itemFlags, 0x12);

    ASSERT_EQ(HostMenuItemRetitle(&item, GS::UniString("Toestemming data delen")), NoError);
    EXPECT_EQ(host->Registry().Menu(32512)->itemText, GS::UniString("Toestemming data delen"));

    // The first reference is an item the added menu lacks, the second a menu never added; both
    // read and retitle fail with NotFound.
    const HostMenuItemRef missing[] = {{32512, 2}, {32501, 1}};
    for (const auto& ref : missing) {
        EXPECT_EQ(HostMenuItemReadFlags(&ref, &flags), HostErr_NotFound);
        EXPECT_EQ(HostMenuItemRetitle(&ref, GS::UniString("x")), HostErr_NotFound);
    }
}

TEST_F(SimulatedHostTest, DriversCallTheHandlersAsTheHostWould) {
    ASSERT_EQ(HostMenuAdd(32502, 32528, 0, 0), NoError);
    ASSERT_EQ(HostMenuSetHandler(32502, MenuHandler), NoError);
    ASSERT_EQ(HostWatchProjectEvents(0x80017, EventHandler), NoError);
    ASSERT_EQ(HostWatchSelection(SelectionHandler), NoError);

    // SelectMenu calls the handler with item index 1; an unregistered menu id gives NotFound.
    EXPECT_EQ(host->SelectMenu(32502), NoError);
    ASSERT_EQ(menuCalls.size(), 1u);
    EXPECT_EQ(menuCalls[0].menuResId, 32502);
    EXPECT_EQ(menuCalls[0].itemIndex, 1);
    EXPECT_EQ(host->SelectMenu(32503), HostErr_NotFound);

    // Combined codes reach the handler as they are; codes outside the mask do not reach it.
    EXPECT_EQ(host->SendProjectEvent(0x3), NoError);
    EXPECT_EQ(host->SendProjectEvent(0x80000), NoError);
    EXPECT_EQ(host->SendProjectEvent(0x8), HostErr_NotFound);
    EXPECT_EQ(eventCalls, (std::vector<UInt32>{0x3, 0x80000}));

    HostSelectionInfo selection;
    selection.kind = 3;
    selection.guid = GSGuid2APIGuid(GS::Guid("{D3BF9EAF-E017-415B-B7A3-989712F11D48}"));
    EXPECT_EQ(host->ChangeSelection(selection), NoError);
    ASSERT_EQ(selectionCalls.size(), 1u);
    EXPECT_EQ(selectionCalls[0].kind, 3);
    EXPECT_EQ(selectionCalls[0].guid, selection.guid);
}

TEST_F(SimulatedHostTest, AnExceptionLeavingAHandlerIsCaughtAndRecorded) {
    ASSERT_EQ(HostMenuAdd(32505, 32531, 0, 0), NoError);
    ASSERT_EQ(HostMenuSetHandler(32505, ThrowingMenuHandler), NoError);
    // The host turns the throw into HostErr_Refused and records a fault naming the menu id and the
    // exception's message.
    EXPECT_EQ(host->SelectMenu(32505), HostErr_Refused);
    EXPECT_EQ(host->Faults(), (std::vector<std::string>{
                                  "an exception left the add-on's menu handler for 32505: menu broke"}));
}

TEST_F(SimulatedHostTest, OperationsFailOnDemandForAllCallsOrChosenArguments) {
    // The first failure matches only calls whose argument text is exactly "32512 32533 0 0", and
    // it fails each time; the second matches any arguments and, as the calls below show, fails
    // just once before declaring works.
    host->Fail("HostMenuAdd", -5, "32512 32533 0 0");
    host->Fail("HostCommandDeclare", -6, std::nullopt, 1);
    EXPECT_EQ(HostMenuAdd(32501, 32527, 0, 0), NoError);
    EXPECT_EQ(HostMenuAdd(32512, 32533, 0, 0), -5);
    EXPECT_EQ(HostMenuAdd(32512, 32533, 0, 0), -5);
    EXPECT_EQ(HostCommandDeclare(ImportCommand, 1), -6);
    EXPECT_EQ(HostCommandDeclare(ImportCommand, 1), NoError);
    // A failed call changes nothing in the host, and the log shows its answer.
    EXPECT_FALSE(host->Registry().Menu(32512).has_value());
    // Failed calls are still logged: three HostMenuAdd calls, and the second carries the injected
    // -5.
    const auto calls = host->Calls().CallsOf("HostMenuAdd");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].result, -5);

    host->ClearFailures();
    EXPECT_EQ(HostMenuAdd(32512, 32533, 0, 0), NoError);
    // Fail rejects an unknown operation name and NoError as the injected answer.
    EXPECT_THROW(host->Fail("HostNoSuchThing", -1), std::invalid_argument);
    EXPECT_THROW(host->Fail("HostMenuAdd", NoError), std::invalid_argument);
}

TEST_F(SimulatedHostTest, ARemovedEntryFailsAsMissingAndIsNotCalled) {
    // A removed entry leaves its table slot null, so the call fails before reaching the host; only
    // the later HostMenuAdd shows up in the log.
    for (const std::string operation : {"HostKeepLoaded", "HostWatchProjectEvents", "HostLibraries"})
        host->RemoveEntry(operation);
    EXPECT_EQ(HostKeepLoaded(true), HostErr_MissingEntry);
    EXPECT_EQ(HostWatchProjectEvents(0x80017, EventHandler), HostErr_MissingEntry);
    GS::Array<API_LibraryInfo> libraries;
    Int32 index = -1;
    EXPECT_EQ(HostLibraries(&libraries, &index), HostErr_MissingEntry);
    EXPECT_EQ(HostMenuAdd(32512, 32533, 0, 0), NoError);
    EXPECT_EQ(host->Calls().Calls().size(), 1u);
    EXPECT_EQ(host->FunctionTable().keepLoaded, nullptr);
    EXPECT_THROW(host->RemoveEntry("HostNoSuchThing"), std::invalid_argument);
}

TEST_F(SimulatedHostTest, TheTableHasAnEntryForEveryOperation) {
    // The list has 84 names and Fail accepts every one, so each listed name matches a table entry.
    EXPECT_EQ(hostsim::SimulatedHost::OperationNames().size(), 84u);
    for (const auto& operation : hostsim::SimulatedHost::OperationNames())
        EXPECT_NO_THROW(host->Fail(operation, -1)) << operation;
}

TEST_F(SimulatedHostTest, ReportWindowDebugOutputAndShellAreLogged) {
    // The host formats the message with its arguments before storing it, together with the flag
    // passed.
    EXPECT_EQ(HostReportMessage("failed\n %s", true,
                                "Br\xC3\xBC"
                                "ssel"),
              NoError);
    EXPECT_EQ(HostReportMessage("Error while attaching preview picture!", true), NoError);
    // Consecutive DBPrintf calls join into one debug text, with no line break added between them.
    DBPrintf("failed to register menu ");
    DBPrintf("%d\n", 7);
    // Made on another thread; the open is still recorded with its verb and target.
    std::thread([] {
        ShellExecuteA(nullptr, "Open", "https://example.test/?a=1&b=2", nullptr, nullptr, 1);
    }).join();

    EXPECT_EQ(host->Outputs().Reports(),
              (std::vector<hostsim::ReportEntry>{{"failed\n Br\xC3\xBCssel", true},
                                                 {"Error while attaching preview picture!", true}}));
    EXPECT_EQ(host->Outputs().DebugText(), "failed to register menu 7\n");
    EXPECT_EQ(host->Outputs().ShellOpens(),
              (std::vector<hostsim::ShellOpen>{{"Open", "https://example.test/?a=1&b=2"}}));
}

TEST_F(SimulatedHostTest, KeepLoadedRequestsAreKeptInOrder) {
    // Each request is appended in turn; repeated values are kept.
    HostKeepLoaded(true);
    HostKeepLoaded(false);
    HostKeepLoaded(true);
    EXPECT_EQ(host->Registry().KeepLoadedRequests(), (std::vector<bool>{true, false, true}));
}

namespace {
// Command handler that frees the parameter list it receives; ReleaseDone wraps it in the void
// signature a completion callback needs, dropping the error code.
GSErrCode Release(HostCommandParamList* list) {
    return HostCommandParamsRelease(list);
}
void ReleaseDone(HostCommandParamList* list) {
    Release(list);
}
} // namespace

TEST_F(SimulatedHostTest, TheAddOnsResourcesGiveMenuTextsAndItsIdentity) {
    // The identifier: length 8, developer id 0x01020304, local id 0x0A0B0C0D, little-endian.
    static const char identifier[] = "\x08\x00\x00\x00\x04\x03\x02\x01\x0D\x0C\x0B\x0A";
    // Entries give type, resource id, item index, data and byte length; list 32512 item 2 supplies
    // the menu text, while menu 32501 has no entry and so gets an empty text.
    const RSResourceEntry entries[] = {
        {RSStringListType, 32000, 1, "Veltrano", 8},
        {RSStringListType, 32512, 1, "Veltrano", 8},
        {RSStringListType, 32512, 2, "Consent^ES^EL^10005", 19},
        {RSIdentifierType, 32500, 0, identifier, 12},
    };
    const GSResModule module = RSRegisterModule(RSModuleTable{"HostResourcesTest", entries, 4});
    ASSERT_NE(module, InvalidResModule);
    // An invalid module is refused before the real one is taken.
    EXPECT_FALSE(host->UseAddOnResources(InvalidResModule));
    ASSERT_TRUE(host->UseAddOnResources(module));

    ASSERT_EQ(HostMenuAdd(32512, 32533, 0, 0), NoError);
    ASSERT_EQ(HostMenuAdd(32501, 32527, 0, 0), NoError);
    EXPECT_EQ(host->Registry().Menu(32512)->itemText, GS::UniString("Consent^ES^EL^10005"));
    EXPECT_EQ(host->Registry().Menu(32501)->itemText, GS::UniString());

    // Only commands posted under the identity from the resources are taken.
    ASSERT_EQ(HostCommandDeclare(ImportCommand, 1), NoError);
    ASSERT_EQ(HostCommandSetHandler(ImportCommand, 1, Release), NoError);
    // `own` matches the identifier in the resources; `other` differs only in its local id and is
    // refused, after which the same list is posted again under `own`.
    const HostAddOnIdentity own{0x01020304, 0x0A0B0C0D}, other{0x01020304, 1};
    HostCommandParamList* list = nullptr;
    ASSERT_EQ(HostCommandParamsNew(&list), NoError);
    EXPECT_EQ(HostCommandPostToMainLoop(&other, ImportCommand, 1, list, false, ReleaseDone), HostErr_Refused);
    EXPECT_EQ(HostCommandPostToMainLoop(&own, ImportCommand, 1, list, false, nullptr), NoError);
    // RunMainLoop returns how many posted commands it ran, here the single accepted one, whose
    // handler frees the list so none stay live.
    EXPECT_EQ(host->RunMainLoop(), 1u);
    EXPECT_EQ(host->ParamLists().LiveCount(), 0u);
    RSUnregisterModule(module);
}

TEST_F(SimulatedHostTest, MainThreadOperationsFromOtherThreadsAreFaults) {
    ASSERT_EQ(HostCommandDeclare(ImportCommand, 1), NoError);
    // Four calls in all: the declare on the main thread and three on this thread. Only
    // HostKeepLoaded is recorded as a fault, so the parameter-list calls are allowed off the main
    // thread, though the log still marks them as such.
    std::thread([] {
        HostCommandParamList* list = nullptr;
        HostCommandParamsNew(&list);
        HostCommandParamsRelease(list);
        HostKeepLoaded(true);
    }).join();
    EXPECT_EQ(host->Faults(), (std::vector<std::string>{"HostKeepLoaded called off the main thread"}));
    const auto calls = host->Calls().Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(calls[0].onMainThread);
    EXPECT_FALSE(calls[1].onMainThread);
}

TEST_F(SimulatedHostTest, SpecialLocationsLieUnderTheTestsRootAndCanBeTakenAway) {
    // Each special location is its own folder directly under the scratch folder; making it
    // unavailable makes the lookup fail until it is made available again.
    for (int id :
         {IO::FileSystem::UserSettings, IO::FileSystem::Temporary, IO::FileSystem::AlternativeTemporary}) {
        SCOPED_TRACE(id);
        IO::Location location;
        ASSERT_EQ(IO::fileSystem.GetSpecialLocation(id, &location), NoError);
        EXPECT_EQ(location.ToPath(), host->SpecialLocationRoot(id));
        EXPECT_EQ(location.ToPath().parent_path(), scratch.Path());
        host->SetSpecialLocationAvailable(id, false);
        EXPECT_NE(IO::fileSystem.GetSpecialLocation(id, &location), NoError);
        host->SetSpecialLocationAvailable(id, true);
        EXPECT_EQ(IO::fileSystem.GetSpecialLocation(id, &location), NoError);
    }
    // A file and a folder each count as one temporary entry.
    std::ofstream(host->SpecialLocationRoot(IO::FileSystem::Temporary) / "1.zip") << "zip";
    std::filesystem::create_directory(host->SpecialLocationRoot(IO::FileSystem::Temporary) / "Untitled1");
    EXPECT_EQ(host->TemporaryEntryCount(), 2u);

    // Destroying the host takes away both its special locations and its function table.
    host.reset();
    IO::Location location;
    EXPECT_NE(IO::fileSystem.GetSpecialLocation(IO::FileSystem::Temporary, &location), NoError);
    EXPECT_FALSE(HostInterface::HasHostFunctionTable());
}

TEST_F(SimulatedHostTest, OnlyOneHostAtATime) {
    // Building a second host while one lives throws, and the first host's table stays installed.
    hostsim::ScratchFolder other;
    EXPECT_THROW(hostsim::SimulatedHost second(other.Path()), std::logic_error);
    EXPECT_TRUE(HostInterface::HasHostFunctionTable());
}

// The add-on's data blocks go with the project: kept by saving, back after reopening, absent from a new
// project. The reopened project's file is the saved one.
TEST_F(SimulatedHostTest, DataBlocksSurviveSavingAndReopening) {
    // A four-byte block; the test frees its own handle straight after writing and still expects
    // the bytes back after saving and reopening.
    GSHandle data = nullptr;
    ASSERT_EQ(NoError, BMPtrToHandle("\x01\x00\x00\x00", &data, 4));
    const HostProjectBlock block{1, 0x5757, data};
    ASSERT_EQ(NoError, HostProjectBlockWrite(&block, ""));
    BMKillHandle(&data);
    host->Project().Information().texts.projectName = "Villa";
    const auto file = scratch.Path() / "villa.hsproj";
    host->SaveProject(file);

    // A new project has no block and no file locations.
    host->NewProject("Other");
    HostProjectBlock read;
    EXPECT_EQ(HostErr_NotFound, HostProjectBlockRead(&read, ""));
    HostProjectLocations where;
    ASSERT_EQ(NoError, HostProjectFileInfo(&where));
    EXPECT_EQ(nullptr, where.fileLocation);
    EXPECT_EQ(nullptr, where.sharedLocation);

    // After reopening, the block, the project name and the saved file's absolute path come back;
    // the test deletes the returned location itself.
    host->OpenProject(file);
    ASSERT_EQ(NoError, HostProjectBlockRead(&read, ""));
    ASSERT_NE(nullptr, read.data);
    EXPECT_EQ(std::string("\x01\x00\x00\x00", 4), std::string(*read.data, 4));
    BMKillHandle(&read.data);
    EXPECT_EQ("Villa", host->Project().Information().texts.projectName);
    ASSERT_EQ(NoError, HostProjectFileInfo(&where));
    ASSERT_NE(nullptr, where.fileLocation);
    EXPECT_EQ(std::filesystem::absolute(file), where.fileLocation->ToPath());
    delete where.fileLocation;
    // Opening a missing file throws and leaves the reopened project in place; its Name() "villa"
    // follows the file's name, not the "Villa" set in the project's information.
    EXPECT_THROW(host->OpenProject(scratch.Path() / "missing.hsproj"), std::runtime_error);
    EXPECT_EQ("villa", host->Project().Name());
}
