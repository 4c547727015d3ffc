/*
 * Checks the resource module registry. RSRegisterModule copies a table of typed, numbered entries
 * and hands back a handle. Through that handle, string-list items are read with
 * RSGetIndString_ParamAdapter and whole resources are copied out with RSLoadResource, until
 * RSUnregisterModule. ScopedModule ties a registration to a scope, so each test unregisters what
 * it made. The tests cover bad and stale handles, tables refused at registration, lookup by name,
 * and reads on other threads while modules come and go.
 */
#include "RS/ResourceModule.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UInt32 Data = RSMakeType("DATA");

// A small module: one string list with three items (one of them empty, one not ASCII) and one binary
// resource holding a zero byte.
const RSResourceEntry sampleEntries[] = {
    {RSStringListType, 100, 1, "first", 5},
    {RSStringListType, 100, 2, "", 0},
    {RSStringListType, 100, 3, "Belgi\xC3\xAB", 7},
    {Data, 100, 0, "\x01\x00\x02", 3},
};
// The count 4 must match the number of entries in sampleEntries.
const RSModuleTable sampleTable{"SampleModule", sampleEntries, 4};

// Registers on construction and unregisters on destruction; a refused table leaves
// InvalidResModule as the handle, which tests check before reading.
class ScopedModule {
public:
    explicit ScopedModule(const RSModuleTable& table) : handle_(RSRegisterModule(table)) {}
    ~ScopedModule() { RSUnregisterModule(handle_); }
    GSResModule Handle() const { return handle_; }

private:
    GSResModule handle_;
};

// The text starts as "left over" so a failed read shows up: every failing case expects "", so the
// adapter must clear the output when it finds nothing; ok, when given, receives the adapter's own
// result.
std::string ReadString(GSResModule module, Int32 list, Int32 index, bool* ok = nullptr, int type = 0) {
    GS::UniString text("left over");
    const bool result = RSGetIndString_ParamAdapter(&text, list, index, module, type, __FILE__, __LINE__);
    if (ok != nullptr)
        *ok = result;
    return text.ToCStr(GS::CC_UTF8);
}

} // namespace

TEST(ResourceModule, FourCharacterTypesPutTheFirstCharacterHighest) {
    // 'S' is 0x53 and lands in the top byte, '#' is 0x23 in the lowest, so the characters read
    // from high byte to low.
    EXPECT_EQ(RSMakeType("STR#"), 0x53545223u);
    EXPECT_EQ(RSDialogType, 0x47534447u);
    EXPECT_EQ(RSIdentifierType, 0x4D444944u);
}

TEST(ResourceModule, ReadsStringListItemsByListAndIndex) {
    ScopedModule module(sampleTable);
    ASSERT_NE(module.Handle(), InvalidResModule);
    struct Case {
        Int32 list;
        Int32 index;
        int type;
        bool ok;
        std::string text;
    } cases[] = {
        {100, 1, 0, true, "first"},
        {100, 2, 0, true, ""},
        {100, 3, 0, true, "Belgi\xC3\xAB"},
        {100, 0, 0, false, ""},  // items count from 1
        {100, 4, 0, false, ""},  // beyond the last item
        {100, -1, 0, false, ""},
        {101, 1, 0, false, ""},  // no such list
        {100, 1, 1, false, ""},  // another string type
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected result, so the check proves the adapter wrote it.
        bool ok = !c.ok;
        EXPECT_EQ(ReadString(module.Handle(), c.list, c.index, &ok, c.type), c.text) << c.list << "/" << c.index;
        EXPECT_EQ(ok, c.ok) << c.list << "/" << c.index;
    }
    // With no output string the adapter returns false.
    EXPECT_FALSE(RSGetIndString_ParamAdapter(nullptr, 100, 1, module.Handle()));
}

TEST(ResourceModule, AHandleNamesWhoseResourcesAreRead) {
    const RSResourceEntry otherEntries[] = {{RSStringListType, 100, 1, "other", 5}};
    ScopedModule first(sampleTable);
    ScopedModule second(RSModuleTable{"OtherModule", otherEntries, 1});
    ASSERT_NE(first.Handle(), second.Handle());
    EXPECT_EQ(ReadString(first.Handle(), 100, 1), "first");
    EXPECT_EQ(ReadString(second.Handle(), 100, 1), "other");

    // Handles that no live registration owns fail both kinds of read instead of reaching another
    // module.
    for (GSResModule bad : {InvalidResModule, GSResModule{1}, GSResModule{-5}, second.Handle() + 1000}) {
        bool ok = true;
        EXPECT_EQ(ReadString(bad, 100, 1, &ok), "") << bad;
        EXPECT_FALSE(ok) << bad;
        EXPECT_EQ(RSLoadResource(Data, bad, 100), nullptr) << bad;
    }
}

TEST(ResourceModule, AnUnregisteredHandleFailsAndIsNeverReused) {
    GSResModule stale = RSRegisterModule(sampleTable);
    ASSERT_NE(stale, InvalidResModule);
    RSUnregisterModule(stale);
    bool ok = true;
    EXPECT_EQ(ReadString(stale, 100, 1, &ok), "");
    EXPECT_FALSE(ok);

    ScopedModule again(sampleTable);
    // Registering the same table again gets a new handle, and the stale one still reads nothing.
    EXPECT_NE(again.Handle(), stale);
    EXPECT_EQ(ReadString(stale, 100, 1, &ok), "");
    EXPECT_FALSE(ok);
    // The live module is unaffected by the repeated unregister.
    RSUnregisterModule(stale); // a second time is harmless
    EXPECT_EQ(ReadString(again.Handle(), 100, 1), "first");
}

TEST(ResourceModule, LoadsAWholeResourceAsACopy) {
    GSHandle copy = nullptr;
    {
        ScopedModule module(sampleTable);
        // Type and id must both match; the result is a new handle the caller frees with
        // BMKillHandle.
        copy = RSLoadResource(Data, module.Handle(), 100);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(RSLoadResource(Data, module.Handle(), 101), nullptr);
        EXPECT_EQ(RSLoadResource(RSDialogType, module.Handle(), 100), nullptr);
        // String-list items are not whole resources.
        EXPECT_EQ(RSLoadResource(RSStringListType, module.Handle(), 100), nullptr);
    }
    // The copy belongs to the caller and outlives the module.
    EXPECT_EQ(std::string(*copy, static_cast<std::size_t>(BMGetHandleSize(copy))), std::string("\x01\x00\x02", 3));
    BMKillHandle(&copy);
}

TEST(ResourceModule, KeepsItsOwnCopyOfTheTable) {
    char text[] = "mutable";
    const RSResourceEntry entries[] = {{RSStringListType, 7, 1, text, 7}};
    ScopedModule module(RSModuleTable{"Copied", entries, 1});
    // Changing the caller's buffer after registration does not reach the module.
    text[0] = 'X';
    EXPECT_EQ(ReadString(module.Handle(), 7, 1), "mutable");
}

TEST(ResourceModule, RefusesTablesItCannotReadUnambiguously) {
    const RSResourceEntry twice[] = {{RSStringListType, 1, 1, "a", 1}, {RSStringListType, 1, 1, "b", 1}};
    const RSResourceEntry noBytes[] = {{RSStringListType, 1, 1, nullptr, 3}};
    // A repeated type, list and index, a non-zero length without bytes, and a non-zero count
    // without entries all make registration return InvalidResModule.
    EXPECT_EQ(RSRegisterModule(RSModuleTable{"Twice", twice, 2}), InvalidResModule);
    EXPECT_EQ(RSRegisterModule(RSModuleTable{"NoBytes", noBytes, 1}), InvalidResModule);
    EXPECT_EQ(RSRegisterModule(RSModuleTable{"NoEntries", nullptr, 2}), InvalidResModule);
    // A refused table leaves no name to find.
    EXPECT_EQ(RSFindModule("Twice"), InvalidResModule);

    // No entries with a count of zero is a valid, empty module.
    ScopedModule empty(RSModuleTable{"Empty", nullptr, 0});
    EXPECT_NE(empty.Handle(), InvalidResModule);
    EXPECT_EQ(ReadString(empty.Handle(), 1, 1), "");
}

TEST(ResourceModule, FindsTheLatestRegistrationOfAName) {
    EXPECT_EQ(RSFindModule("FindMe"), InvalidResModule);
    EXPECT_EQ(RSFindModule(nullptr), InvalidResModule);
    const RSModuleTable table{"FindMe", sampleEntries, 4};
    ScopedModule older(table);
    EXPECT_EQ(RSFindModule("FindMe"), older.Handle());
    {
        ScopedModule newer(table);
        // With two registrations under one name the newer one is found; once it goes, the older
        // one is found again.
        EXPECT_EQ(RSFindModule("FindMe"), newer.Handle());
    }
    EXPECT_EQ(RSFindModule("FindMe"), older.Handle());
    // Names are compared case-sensitively.
    EXPECT_EQ(RSFindModule("findme"), InvalidResModule);
}

// Three readers loop on the stable module while the main thread registers and unregisters 200
// others; any read other than the expected item counts as wrong.
TEST(ResourceModuleThreaded, ReadersOnOtherThreadsSeeWholeModulesWhileOthersComeAndGo) {
    ScopedModule stable(sampleTable);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop)
                if (ReadString(stable.Handle(), 100, 3) != "Belgi\xC3\xAB")
                    ++wrong;
        });
    for (int i = 0; i < 200; ++i) {
        ScopedModule transient(sampleTable);
        EXPECT_EQ(ReadString(transient.Handle(), 100, 1), "first");
    }
    // Set before joining so the readers leave their loops.
    stop = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong, 0);
}
