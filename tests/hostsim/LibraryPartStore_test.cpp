/*
 * Exercises the simulated host's library-part store through its public calls. A part is begun from
 * a record, filled section by section (open, append bytes, close) and becomes visible only when
 * the finish call writes it. It is written as a folder named after its document name, holding one
 * file per section plus a part.json describing it. The fixture builds records, writes whole parts
 * and keeps a location for the library root that records point at. The tests cover call-order
 * refusals, overwrite rules, finding by id, reading and replacing sections, folder naming and
 * seeded parts. They also check that a replacement stays whole when the host is killed mid-swap,
 * when locks are missing, when a FIFO sits at the staging name, and when the disk is full.
 */
#include "FifoWatch.hpp"
#include "FolderEntries.hpp"
#include "HostTestFixture.hpp"

#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"
#include "testing/KilledChild.hpp"
#include "testing/PrivateMounts.hpp"
#include "testing/ZipTestArchives.hpp"

#include "hostsim/LibraryFiles.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using hostsim::StoredPart;
using hostsim::StoredSection;

namespace {

using zvtest::FolderEntries;
using zvtest::ReadWholeFile;

// Unique ids take the form {GUID}-{GUID}. Find with mainGuidOnly matches on the first GUID alone,
// as the find test below shows.
const std::string IdA = "{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21}-{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21}";
const std::string IdB = "{11111111-2222-3333-4444-555555555555}-{11111111-2222-3333-4444-555555555555}";
const std::string ParentId = "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}";

// Section types as four-character codes. A saved section's file is named by its position and this
// code, for example 1-CTXT.txt, and the extension follows the type.
constexpr GSType Comment = FourCharCode("CTXT");
constexpr GSType Script = FourCharCode("1DSC");
constexpr GSType Preview = FourCharCode("GIFF");
constexpr GSType Metadata = FourCharCode("VLT1");

// The script holds an embedded NUL and the preview a NUL after its MIME type, so both use the
// length-taking string constructor. part.json then records the preview's 24 bytes and its
// mimeType, while its file holds only what follows the NUL.
const std::vector<StoredSection> FourSections = {
    {Comment, "a comment"},
    {Script, std::string("DIM x[3]\r\n\0", 11)},
    {Preview, std::string("image/gif\0GIF89a-picture", 24)},
    {Metadata, R"({"TextureId":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21"})"},
};

class LibraryPartStoreTest : public HostTest {
protected:
    // Both accessors go through the current host, because some tests replace the host for each
    // case.
    hostsim::LibraryPartStore& Parts() { return host->Project().Parts(); }
    const fs::path& Root() { return host->Project().Library().Root(); }

    // Builds a placeable object record. strncpy copies at most size − 1 bytes, so the zero left by
    // value-initialisation always terminates the ids. The document name relies on the same zeros
    // after its copied characters, so it must be shorter than its buffer.
    HostLibraryPart Record(const std::string& ownUnId, const std::u16string& name) {
        HostLibraryPart part{};
        part.typeId = HostLibraryPartType_Object;
        part.isPlaceable = true;
        part.ownerId = 1447842898;
        std::copy(name.begin(), name.end(), part.documentName);
        std::strncpy(part.ownUnId, ownUnId.c_str(), sizeof part.ownUnId - 1);
        std::strncpy(part.parentUnId, ParentId.c_str(), sizeof part.parentUnId - 1);
        // Records point at the fixture's root location by default; tests that change the folder
        // set their own.
        part.location = &folder;
        return part;
    }

    // Opens, fills and closes each section in turn, because the host allows only one open section
    // at a time.
    void WriteSections(const std::vector<StoredSection>& sections) {
        for (const auto& section : sections) {
            HostSectionHeader header{section.type, {}};
            EXPECT_EQ(HostLibraryPartOpenSection(&header), NoError);
            EXPECT_EQ(
                HostLibraryPartAppendBytes(static_cast<Int32>(section.data.size()), section.data.data()),
                NoError);
            EXPECT_EQ(HostLibraryPartCloseSection(), NoError);
        }
    }

    // The whole sequence of one part; the begin call's result when it fails, else the finish call's.
    GSErrCode Write(const std::string& ownUnId, const std::u16string& name,
                    const std::vector<StoredSection>& sections, bool allowOverwrite = false) {
        HostLibraryPart part = Record(ownUnId, name);
        // Overwriting is allowed only around the begin call and reset straight after. The begin
        // call keeps the permission it saw, and the next write starts from refusal again.
        HostLibraryPartAllowOverwrite(allowOverwrite);
        const GSErrCode begun = HostLibraryPartBeginWrite(&part);
        HostLibraryPartAllowOverwrite(false);
        if (begun != NoError)
            return begun;
        WriteSections(sections);
        const GSErrCode finished = HostLibraryPartFinishWrite(&part);
        // The finish call can replace location with a new one that the caller owns. The fixture's
        // own folder must not be deleted.
        if (part.location != &folder)
            delete part.location;
        return finished;
    }

    // Tests that replace the host reassign this, because the new host has a different root.
    IO::Location folder{host->Project().Library().Root()};
};

} // namespace

TEST_F(LibraryPartStoreTest, APartExistsOnlyAfterTheFinishCallAndIsThenOnDisk) {
    HostLibraryPart part = Record(IdA, u"Gevelsteen_A");
    ASSERT_EQ(HostLibraryPartBeginWrite(&part), NoError);
    WriteSections(FourSections);
    // Starts at −1 so the check of 0 shows that the total call really wrote it.
    Int32 count = -1;
    EXPECT_EQ(HostLibraryPartTotal(&count), NoError);
    EXPECT_EQ(count, 0);
    HostLibraryPart wanted = Record(IdA, u"");
    // A part still under construction is not found unless the second argument asks for it.
    EXPECT_EQ(HostLibraryPartFind(&wanted, false, false), HostErr_NotFound);
    EXPECT_EQ(FolderEntries(Root()), std::vector<std::string>{});
    ASSERT_TRUE(Parts().UnderConstruction().has_value());
    EXPECT_EQ(Parts().UnderConstruction()->sections, FourSections);

    ASSERT_EQ(HostLibraryPartFinishWrite(&part), NoError);
    ASSERT_NE(part.location, nullptr);
    // The finish call replaced the record's location with a new one for the saved folder; the test
    // owns it and deletes it below.
    ASSERT_NE(part.location, &folder);
    const fs::path saved = Root() / "Gevelsteen_A.libpart";
    EXPECT_EQ(part.location->ToPath(), saved);
    // Indices start at 1, and this is the first saved part.
    EXPECT_EQ(part.index, 1);
    delete part.location;

    EXPECT_EQ(HostLibraryPartTotal(&count), NoError);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(Parts().UnderConstruction().has_value());
    // One file per section, numbered in section order, plus part.json.
    EXPECT_EQ(FolderEntries(saved), (std::vector<std::string>{"1-CTXT.txt", "2-1DSC.gdl", "3-GIFF.gif",
                                                              "4-VLT1.json", "part.json"}));
    EXPECT_EQ(ReadWholeFile(saved / "1-CTXT.txt"), "a comment");
    EXPECT_EQ(ReadWholeFile(saved / "2-1DSC.gdl"), std::string("DIM x[3]\r\n\0", 11));
    EXPECT_EQ(ReadWholeFile(saved / "3-GIFF.gif"), "GIF89a-picture");
    EXPECT_EQ(ReadWholeFile(saved / "4-VLT1.json"), FourSections[3].data);
    // "bytes" counts a section's whole data: 9 for the comment, 11 for the script with its NUL,
    // and 24 for the preview including its MIME prefix. Only the preview entry carries a mimeType.
    EXPECT_EQ(ReadWholeFile(saved / "part.json"), R"({
    "documentName": "Gevelsteen_A",
    "type": 4,
    "template": false,
    "placeable": true,
    "ownerId": 1447842898,
    "ownUnId": "{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21}-{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21}",
    "parentUnId": "{F7CE8703-A287-4274-A6F7-01A5549405F4}-{00000000-0000-0000-0000-000000000000}",
    "sections": [
        {"type": "CTXT", "bytes": 9, "file": "1-CTXT.txt"},
        {"type": "1DSC", "bytes": 11, "file": "2-1DSC.gdl"},
        {"type": "GIFF", "bytes": 24, "file": "3-GIFF.gif", "mimeType": "image/gif"},
        {"type": "VLT1", "bytes": 52, "file": "4-VLT1.json"}
    ]
}
)");

    HostLibraryPart listed{};
    listed.index = 1;
    // HostLibraryPartAt fills the whole record from the index alone and allocates a location,
    // which the test deletes.
    ASSERT_EQ(HostLibraryPartAt(&listed), NoError);
    EXPECT_EQ(std::u16string(listed.documentName), u"Gevelsteen_A");
    EXPECT_EQ(std::u16string(listed.fileName), u"Gevelsteen_A.libpart");
    EXPECT_EQ(listed.typeId, HostLibraryPartType_Object);
    EXPECT_FALSE(listed.isTemplate);
    EXPECT_TRUE(listed.isPlaceable);
    EXPECT_EQ(listed.ownerId, 1447842898u);
    EXPECT_EQ(std::string(listed.ownUnId), IdA);
    EXPECT_EQ(std::string(listed.parentUnId), ParentId);
    ASSERT_NE(listed.location, nullptr);
    EXPECT_EQ(listed.location->ToPath(), saved);
    delete listed.location;
    listed.index = 2;
    // Only one part is saved, so index 2 is out of range.
    EXPECT_EQ(HostLibraryPartAt(&listed), HostErr_NotFound);
    EXPECT_TRUE(host->Faults().empty());
}

TEST_F(LibraryPartStoreTest, ASavedPartNamesTheFileOfEachSectionTypeItHolds) {
    HostLibraryPart part = Record(IdA, u"Gevelsteen_A");
    ASSERT_EQ(HostLibraryPartBeginWrite(&part), NoError);
    WriteSections(FourSections);
    ASSERT_TRUE(Parts().UnderConstruction().has_value());
    // A part not yet saved has no files, so SectionFile returns an empty path.
    EXPECT_EQ(Parts().UnderConstruction()->SectionFile(Script), fs::path());
    ASSERT_EQ(HostLibraryPartFinishWrite(&part), NoError);
    delete part.location;

    const StoredPart& saved = Parts().Saved().at(0);
    const fs::path folder = Root() / "Gevelsteen_A.libpart";
    EXPECT_EQ(saved.SectionFile(Comment), folder / "1-CTXT.txt");
    EXPECT_EQ(saved.SectionFile(Script), folder / "2-1DSC.gdl");
    EXPECT_EQ(saved.SectionFile(Preview), folder / "3-GIFF.gif");
    EXPECT_EQ(saved.SectionFile(Metadata), folder / "4-VLT1.json");
    // A section type the part does not hold also gives an empty path.
    EXPECT_EQ(saved.SectionFile(FourCharCode("KWRD")), fs::path());
    EXPECT_EQ(ReadWholeFile(saved.SectionFile(Preview)), "GIF89a-picture");
}

TEST_F(LibraryPartStoreTest, SectionsAreWrittenOneAtATimeInsideAPartUnderConstruction) {
    const auto open = [](GSType type) {
        HostSectionHeader header{type, {}};
        return HostLibraryPartOpenSection(&header);
    };
    const auto append = [] { return HostLibraryPartAppendBytes(3, "abc"); };
    // The record, and the location it points at, live only for this call; the begin call must take
    // what it needs from them.
    const auto begin = [this] {
        HostLibraryPart part = Record(IdA, u"A");
        return HostLibraryPartBeginWrite(&part);
    };
    // An empty record is enough for these cases, because each of them is refused before the record
    // is used.
    const auto finish = [] {
        HostLibraryPart part{};
        return HostLibraryPartFinishWrite(&part);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<GSErrCode()> act;
        GSErrCode expected;
    };
    // Every case must leave no part saved. Even the accepted zero-length append in "no bytes at
    // all" leaves the part unfinished.
    const Case cases[] = {
        {"a section without a part", [] {}, [&] { return open(Comment); }, HostErr_Refused},
        {"bytes without a part", [] {}, append, HostErr_Refused},
        {"a close without a part", [] {}, [] { return HostLibraryPartCloseSection(); }, HostErr_Refused},
        {"a finish without a part", [] {}, finish, HostErr_Refused},
        {"bytes without an open section", [&] { begin(); }, append, HostErr_Refused},
        {"a close without an open section", [&] { begin(); }, [] { return HostLibraryPartCloseSection(); },
         HostErr_Refused},
        {"a second open section",
         [&] {
             begin();
             open(Comment);
         },
         [&] { return open(Script); }, HostErr_Refused},
        {"a finish with a section open",
         [&] {
             begin();
             open(Comment);
         },
         finish, HostErr_Refused},
        {"a negative length",
         [&] {
             begin();
             open(Comment);
         },
         [] { return HostLibraryPartAppendBytes(-1, "a"); }, HostErr_BadParameter},
        {"bytes without a pointer",
         [&] {
             begin();
             open(Comment);
         },
         [] { return HostLibraryPartAppendBytes(2, nullptr); }, HostErr_BadParameter},
        {"no bytes at all",
         [&] {
             begin();
             open(Comment);
         },
         [] { return HostLibraryPartAppendBytes(0, nullptr); }, NoError},
        {"a finish without a record", [&] { begin(); }, [] { return HostLibraryPartFinishWrite(nullptr); },
         HostErr_BadParameter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous host is destroyed before the next is built. Each case gets a fresh host on
        // its own root, named after the case, so no state carries over.
        host = nullptr;
        host = std::make_unique<hostsim::SimulatedHost>(scratch.Path() / c.name);
        // Points the fixture's location at the new host's root.
        folder = IO::Location(Root());
        c.arrange();
        EXPECT_EQ(c.act(), c.expected);
        Int32 count = -1;
        EXPECT_EQ(HostLibraryPartTotal(&count), NoError);
        EXPECT_EQ(count, 0);
    }
}

TEST_F(LibraryPartStoreTest, BytesAppendToTheOpenSectionInOrder) {
    HostLibraryPart part = Record(IdA, u"A");
    ASSERT_EQ(HostLibraryPartBeginWrite(&part), NoError);
    HostSectionHeader header{Comment, {}};
    ASSERT_EQ(HostLibraryPartOpenSection(&header), NoError);
    // While a section is open, the store reports its type.
    EXPECT_EQ(Parts().OpenSectionType(), Comment);
    EXPECT_EQ(HostLibraryPartAppendBytes(4, "one "), NoError);
    EXPECT_EQ(HostLibraryPartAppendBytes(3, "two"), NoError);
    EXPECT_EQ(HostLibraryPartCloseSection(), NoError);
    EXPECT_EQ(Parts().UnderConstruction()->sections, (std::vector<StoredSection>{{Comment, "one two"}}));
    // Each append is logged with the type of the section that is open.
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryPartAppendBytes"),
              (std::vector<std::string>{"CTXT", "CTXT"}));
    EXPECT_EQ(host->Calls().ArgumentsOf("HostLibraryPartBeginWrite"), std::vector<std::string>{IdA + " ."});
}

TEST_F(LibraryPartStoreTest, TheAppendOfOneSectionTypeFailsOnDemand) {
    // The failure matches only appends whose logged argument, the open section's type, is VLT1.
    host->Fail("HostLibraryPartAppendBytes", -41, "VLT1");
    HostLibraryPart part = Record(IdA, u"A");
    ASSERT_EQ(HostLibraryPartBeginWrite(&part), NoError);
    for (const auto& section : FourSections) {
        HostSectionHeader header{section.type, {}};
        EXPECT_EQ(HostLibraryPartOpenSection(&header), NoError);
        EXPECT_EQ(HostLibraryPartAppendBytes(static_cast<Int32>(section.data.size()), section.data.data()),
                  section.type == Metadata ? -41 : NoError);
        EXPECT_EQ(HostLibraryPartCloseSection(), NoError);
    }
    const auto& sections = Parts().UnderConstruction()->sections;
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[2], FourSections[2]);
    // The failed append left the Metadata section open, so it was still closed and kept, empty.
    EXPECT_EQ(sections[3], (StoredSection{Metadata, ""}));
}

TEST_F(LibraryPartStoreTest, AnExistingPartIsReplacedOnlyWhenOverwritingWasAllowedAtTheBegin) {
    ASSERT_EQ(Write(IdA, u"A", {{Comment, "first"}}), NoError);
    ASSERT_EQ(Write(IdB, u"B", {{Comment, "other"}}), NoError);
    struct Case {
        const char* name;
        std::string id;
        std::u16string documentName;
        bool allow;
        GSErrCode expected;
        std::vector<std::string> savedNames; // in index order afterwards
    };
    // The cases run in order on one store, each starting from the state the last one left. The
    // second case uses a new id, but the name B maps to B.libpart, which is the same folder. The
    // last case moves A's part onto B's folder, which removes B's part.
    const Case cases[] = {
        {"the same id, not allowed", IdA, u"A", false, HostErr_AlreadyExists, {"A", "B"}},
        {"the same place on disk, not allowed",
         "{99999999-2222-3333-4444-555555555555}-{"
         "99999999-2222-3333-4444-555555555555}",
         u"B",
         false,
         HostErr_AlreadyExists,
         {"A", "B"}},
        {"the same id under a new name, allowed", IdA, u"A2", true, NoError, {"A2", "B"}},
        {"the same id at another part's place, allowed", IdA, u"B", true, NoError, {"B"}},
    };
    // After each case, the saved parts in index order and the folders on disk must match one
    // another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Write(c.id, c.documentName, {{Comment, "second"}}, c.allow), c.expected);
        std::vector<std::string> names;
        for (const StoredPart& part : Parts().Saved())
            names.push_back(part.documentName.ToUtf8());
        EXPECT_EQ(names, c.savedNames);
        std::vector<std::string> onDisk;
        for (const auto& name : c.savedNames)
            onDisk.push_back(name + ".libpart");
        EXPECT_EQ(FolderEntries(Root()), onDisk);
    }
    // The part replaced kept the first index and took the new sections.
    EXPECT_EQ(Parts().Saved()[0].ownUnId, IdA);
    EXPECT_EQ(Parts().Saved()[0].sections, (std::vector<StoredSection>{{Comment, "second"}}));
    // A's part now lives in B.libpart, because its last name was B.
    EXPECT_EQ(ReadWholeFile(Root() / "B.libpart" / "1-CTXT.txt"), "second");

    // Finding by id follows the replacements: B's part is gone, A's kept index 1, and a new part of B's id
    // takes the next index, by its id and by its place on disk alike.
    const auto find = [this](const std::string& id) {
        HostLibraryPart part = Record(id, u"");
        part.location = nullptr;
        const GSErrCode found = HostLibraryPartFind(&part, false, false);
        delete part.location;
        return found == NoError ? part.index : -1;
    };
    EXPECT_EQ(find(IdB), -1);
    EXPECT_EQ(find(IdA), 1);
    ASSERT_EQ(Write(IdB, u"C", {{Comment, "third"}}), NoError);
    EXPECT_EQ(find(IdB), 2);
    // Without permission, a write is refused both for an id that is already saved and for a new id
    // whose name leads to C's folder.
    EXPECT_EQ(Write(IdB, u"C", {{Comment, "again"}}), HostErr_AlreadyExists);
    EXPECT_EQ(Write("{99999999-2222-3333-4444-555555555555}-{99999999-2222-3333-4444-555555555555}", u"C",
                    {{Comment, "same place"}}),
              HostErr_AlreadyExists);
}

TEST_F(LibraryPartStoreTest, ThePartReplacedStaysUntilItsSuccessorIsFinished) {
    ASSERT_EQ(Write(IdA, u"A", {{Comment, "first"}}), NoError);
    HostLibraryPart part = Record(IdA, u"A");
    // The permission is taken at begin time; the next check shows the flag already reset while the
    // part is still being built.
    HostLibraryPartAllowOverwrite(true);
    ASSERT_EQ(HostLibraryPartBeginWrite(&part), NoError);
    HostLibraryPartAllowOverwrite(false);
    EXPECT_FALSE(Parts().OverwriteAllowed());
    WriteSections({{Comment, "second"}});
    // Until the finish call, both the store and the disk still hold the old sections.
    EXPECT_EQ(Parts().Saved()[0].sections, (std::vector<StoredSection>{{Comment, "first"}}));
    EXPECT_EQ(ReadWholeFile(Root() / "A.libpart" / "1-CTXT.txt"), "first");

    // Beginning another part gives this one up; the first stays as it was.
    HostLibraryPart other = Record(IdB, u"B");
    // Beginning another part abandons the unfinished one; it is kept in Abandoned and never
    // replaces the saved part.
    ASSERT_EQ(HostLibraryPartBeginWrite(&other), NoError);
    ASSERT_EQ(Parts().Abandoned().size(), 1u);
    EXPECT_EQ(Parts().Abandoned()[0].sections, (std::vector<StoredSection>{{Comment, "second"}}));
    EXPECT_EQ(Parts().Saved()[0].sections, (std::vector<StoredSection>{{Comment, "first"}}));
    EXPECT_EQ(ReadWholeFile(Root() / "A.libpart" / "1-CTXT.txt"), "first");
    ASSERT_EQ(HostLibraryPartFinishWrite(&other), NoError);
    delete other.location;
    EXPECT_EQ(FolderEntries(Root()), (std::vector<std::string>{"A.libpart", "B.libpart"}));
}

TEST_F(LibraryPartStoreTest, TheBeginCallChecksItsRecord) {
    fs::create_directories(Root() / "sub");
    fs::create_directories(scratch.Path() / "elsewhere");
    IO::Location inside(Root() / "sub");
    IO::Location missing(Root() / "missing");
    IO::Location outside(scratch.Path() / "elsewhere");
    // Three levels of .. from Root/sub climb above the library root.
    IO::Location leading(Root() / "sub" / ".." / ".." / "..");
    struct Case {
        const char* name;
        std::function<void(HostLibraryPart&)> change;
        GSErrCode expected;
    };
    const Case cases[] = {
        {"a folder that is missing", [&](HostLibraryPart& p) { p.location = &missing; }, HostErr_NotFound},
        {"a folder outside", [&](HostLibraryPart& p) { p.location = &outside; }, HostErr_OutsideLibrary},
        {"a folder leading out", [&](HostLibraryPart& p) { p.location = &leading; }, HostErr_OutsideLibrary},
        {"no folder", [](HostLibraryPart& p) { p.location = nullptr; }, HostErr_BadParameter},
        {"no document name", [](HostLibraryPart& p) { p.documentName[0] = 0; }, HostErr_BadParameter},
        {"an unterminated document name",
         [](HostLibraryPart& p) { std::fill(std::begin(p.documentName), std::end(p.documentName), u'x'); },
         HostErr_BadParameter},
        {"an own id that is no unique id", [](HostLibraryPart& p) { std::strcpy(p.ownUnId, "{abc}-{def}"); },
         HostErr_BadParameter},
        {"an unterminated parent id",
         [](HostLibraryPart& p) { std::memset(p.parentUnId, 'x', sizeof p.parentUnId); },
         HostErr_BadParameter},
        // Last, since a part begun stays under construction.
        {"a folder inside", [&](HostLibraryPart& p) { p.location = &inside; }, NoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostLibraryPart part = Record(IdA, u"A");
        c.change(part);
        EXPECT_EQ(HostLibraryPartBeginWrite(&part), c.expected);
        // Only the accepted begin leaves a part under construction; a refused begin changes
        // nothing.
        EXPECT_EQ(Parts().UnderConstruction().has_value(), c.expected == NoError);
    }
    EXPECT_EQ(HostLibraryPartBeginWrite(nullptr), HostErr_BadParameter);
}

TEST_F(LibraryPartStoreTest, FindMatchesTheWholeIdOrTheMainGuidAlone) {
    // B is written first, so A takes index 2.
    ASSERT_EQ(Write(IdB, u"B", {}), NoError);
    ASSERT_EQ(Write(IdA, u"A", {}), NoError);
    struct Case {
        const char* name;
        std::string wanted;
        bool mainGuidOnly;
        GSErrCode expected;
        Int32 index;
    };
    // The comparison ignores letter case. The second GUID must match unless mainGuidOnly is set,
    // and text that is not in {GUID}-{GUID} form is a bad parameter.
    const Case cases[] = {
        {"the whole id", IdA, false, NoError, 2},
        {"the whole id in lower case",
         "{5a1c0e2b-7d3f-4e21-9b8a-0c6d5e4f3a21}-{5a1c0e2b-7d3f-4e21-9b8a-0c6d5e4f3a21}", false, NoError, 2},
        {"the main GUID with a null revision, whole id",
         "{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21}-{00000000-0000-0000-0000-000000000000}", false,
         HostErr_NotFound, 0},
        {"the main GUID with a null revision, main GUID alone",
         "{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21}-{00000000-0000-0000-0000-000000000000}", true, NoError, 2},
        {"another GUID", "{5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A22}-{00000000-0000-0000-0000-000000000000}",
         true, HostErr_NotFound, 0},
        {"a text that is no unique id", "5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21", true, HostErr_BadParameter,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostLibraryPart part = Record(c.wanted, u"");
        part.location = nullptr;
        EXPECT_EQ(HostLibraryPartFind(&part, false, c.mainGuidOnly), c.expected);
        // A failed find leaves index at the 0 that Record gave it.
        EXPECT_EQ(part.index, c.index);
        if (c.expected == NoError) {
            EXPECT_EQ(std::string(part.ownUnId), IdA);
            EXPECT_EQ(std::u16string(part.documentName), u"A");
            ASSERT_NE(part.location, nullptr);
            EXPECT_EQ(part.location->ToPath(), Root() / "A.libpart");
            delete part.location;
        }
    }
    // The part under construction is found only when asked for.
    HostLibraryPart building =
        Record("{77777777-2222-3333-4444-555555555555}-{77777777-2222-3333-4444-555555555555}", u"C");
    ASSERT_EQ(HostLibraryPartBeginWrite(&building), NoError);
    // A copy, so the record handed to the begin call stays untouched.
    HostLibraryPart wanted = building;
    EXPECT_EQ(HostLibraryPartFind(&wanted, false, false), HostErr_NotFound);
    EXPECT_EQ(HostLibraryPartFind(&wanted, true, false), NoError);
    EXPECT_EQ(wanted.index, 0);
    // A part under construction has no index and no folder yet.
    EXPECT_EQ(wanted.location, nullptr);
}

TEST_F(LibraryPartStoreTest, SectionsAreListedReadAndReplaced) {
    ASSERT_EQ(Write(IdA, u"A", FourSections), NoError);
    Int32 count = 0;
    GSHandle headers = nullptr;
    ASSERT_EQ(HostLibraryPartSectionHeaders(1, &count, &headers), NoError);
    ASSERT_EQ(count, 4);
    // Four headers in 48 bytes, so each header takes 12 bytes.
    ASSERT_EQ(BMGetHandleSize(headers), 48);
    const auto* list = reinterpret_cast<const HostSectionHeader*>(*headers);
    EXPECT_EQ(list[0].sectionType, Comment);
    EXPECT_EQ(list[3].sectionType, Metadata);
    // reserved[0] numbers the sections of one type; 0 marks the first (and here the only)
    // Metadata.
    EXPECT_EQ(list[3].reserved[0], 0u);
    BMKillHandle(&headers);

    // Read into a new handle, and into an empty one that the read resizes.
    HostSectionHeader metadata{Metadata, {}};
    GSHandle data = nullptr;
    ASSERT_EQ(HostLibraryPartReadSection(1, &metadata, &data, nullptr, nullptr), NoError);
    EXPECT_EQ(std::string(*data, static_cast<std::size_t>(BMGetHandleSize(data))), FourSections[3].data);
    BMKillHandle(&data);
    // A zero-size handle, which the read must grow to the section's size.
    data = BMAllocateHandle(0, 0, 0);
    HostSectionHeader preview{Preview, {}};
    ASSERT_EQ(HostLibraryPartReadSection(1, &preview, &data, nullptr, nullptr), NoError);
    EXPECT_EQ(std::string(*data, static_cast<std::size_t>(BMGetHandleSize(data))), FourSections[2].data);

    const std::string replacement =
        R"({"TextureId":"5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21","ValidUntil":"x"})";
    GSHandle bytes = nullptr;
    ASSERT_EQ(BMPtrToHandle(replacement.data(), &bytes, static_cast<Int64>(replacement.size())), NoError);
    // Replacing a section updates both the store and the section's file on disk.
    EXPECT_EQ(HostLibraryPartReplaceSection(1, &metadata, bytes, nullptr, nullptr), NoError);
    EXPECT_EQ(Parts().Saved()[0].FindSection(Metadata)->data, replacement);
    EXPECT_EQ(ReadWholeFile(Root() / "A.libpart" / "4-VLT1.json"), replacement);

    HostSectionHeader absent{FourCharCode("KWRD"), {}};
    EXPECT_EQ(HostLibraryPartReadSection(1, &absent, &data, nullptr, nullptr), HostErr_NotFound);
    EXPECT_EQ(HostLibraryPartReplaceSection(1, &absent, bytes, nullptr, nullptr), HostErr_NotFound);
    EXPECT_EQ(HostLibraryPartReadSection(2, &metadata, &data, nullptr, nullptr), HostErr_NotFound);
    // Index 0 is not found, because indices start at 1.
    EXPECT_EQ(HostLibraryPartSectionHeaders(0, &count, &headers), HostErr_NotFound);
    BMKillHandle(&bytes);
    BMKillHandle(&data);
}

// A listed header names its own section, also where a part holds two of one type; a header made by a
// caller (numbered 0) names the first.
TEST_F(LibraryPartStoreTest, SectionsOfOneTypeAreToldApartByTheirListedHeaders) {
    hostsim::StoredPart part;
    part.ownUnId = IdA;
    part.sections = {{Metadata, "first"}, {Comment, "c"}, {Metadata, "second"}};
    // Seed puts the part straight into the store and returns its index.
    const Int32 index = Parts().Seed(part);
    Int32 count = 0;
    GSHandle headers = nullptr;
    ASSERT_EQ(HostLibraryPartSectionHeaders(index, &count, &headers), NoError);
    ASSERT_EQ(count, 3);
    HostSectionHeader list[3];
    std::memcpy(list, *headers, sizeof list);
    BMKillHandle(&headers);
    // The second Metadata section is numbered 1, although it is the third section overall.
    EXPECT_EQ(list[0].reserved[0], 0u);
    EXPECT_EQ(list[2].reserved[0], 1u);

    const auto read = [&](const HostSectionHeader& header) {
        GSHandle data = nullptr;
        EXPECT_EQ(HostLibraryPartReadSection(index, &header, &data, nullptr, nullptr), NoError);
        std::string text =
            data == nullptr ? "" : std::string(*data, static_cast<std::size_t>(BMGetHandleSize(data)));
        BMKillHandle(&data);
        return text;
    };
    EXPECT_EQ(read(list[0]), "first");
    EXPECT_EQ(read(list[2]), "second");

    GSHandle bytes = nullptr;
    ASSERT_EQ(BMPtrToHandle("renewed", &bytes, 7), NoError);
    EXPECT_EQ(HostLibraryPartReplaceSection(index, &list[2], bytes, nullptr, nullptr), NoError);
    const HostSectionHeader made{Metadata, {}};
    // A header the caller builds has reserved zeroed, so it names the first Metadata section,
    // which is still "first".
    EXPECT_EQ(read(made), "first");
    EXPECT_EQ(read(list[2]), "renewed");
    BMKillHandle(&bytes);
}

TEST_F(LibraryPartStoreTest, APartsFolderIsNamedAfterItsDocumentNameMadeSafe) {
    struct Case {
        const char* name;
        std::u16string documentName;
        std::string folderName;
    };
    // Path separators and control characters become _, a name of only dots becomes _, characters
    // beyond ASCII are kept as UTF-8, and 250 characters are cut to 200.
    const Case cases[] = {
        {"separators and control characters", u"a/b\\c\td", "a_b_c_d.libpart"},
        {"a dot", u".", "_.libpart"},
        {"two dots", u"..", "_.libpart"},
        {"a percent sign and letters beyond ASCII", u"100% Br\u00fcssel", "100% Br\xC3\xBCssel.libpart"},
        {"a long name", std::u16string(250, u'x'), std::string(200, 'x') + ".libpart"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host = nullptr;
        // A fresh host per case, so each folder name is checked in an empty root.
        host = std::make_unique<hostsim::SimulatedHost>(scratch.Path() / c.name);
        folder = IO::Location(Root());
        ASSERT_EQ(Write(IdA, c.documentName, {{Comment, "c"}}), NoError);
        EXPECT_EQ(FolderEntries(Root()), std::vector<std::string>{c.folderName});
        // Only the folder name is made safe; the stored document name keeps every character. The
        // widening copy works because every test character is a single UTF-16 unit.
        EXPECT_EQ(Parts().Saved()[0].documentName,
                  GS::UniString(std::u32string(c.documentName.begin(), c.documentName.end())));
    }
}

TEST_F(LibraryPartStoreTest, SeededPartsAreListedLikeWrittenOnes) {
    host->Project().AddLoadedLibrary("Other", scratch.Path() / "other");
    StoredPart seeded;
    seeded.typeId = HostLibraryPartType_Object;
    seeded.documentName = "Seeded";
    seeded.folder = scratch.Path() / "other";
    seeded.ownUnId = IdB;
    seeded.parentUnId = "{00000000-0000-0000-0000-000000000001}-{00000000-0000-0000-0000-000000000000}";
    seeded.sections = {{Metadata, "{}"}, {Metadata, "[]"}};
    // The seeded part lives in another loaded library, yet takes index 1 in the same list as
    // written parts, and the write below takes index 2.
    EXPECT_EQ(Parts().Seed(seeded), 1);
    ASSERT_EQ(Write(IdA, u"A", {}), NoError);
    Int32 count = 0;
    EXPECT_EQ(HostLibraryPartTotal(&count), NoError);
    EXPECT_EQ(count, 2);
    // Seeding also writes the part's files; the second Metadata section lands in 2-VLT1.json.
    EXPECT_EQ(ReadWholeFile(scratch.Path() / "other" / "Seeded.libpart" / "2-VLT1.json"), "[]");
    HostLibraryPart part{};
    part.index = 1;
    ASSERT_EQ(HostLibraryPartAt(&part), NoError);
    EXPECT_EQ(std::string(part.parentUnId), seeded.parentUnId);
    delete part.location;
}

// A part replaced by a host killed at each step of its swap, on a file system that swaps in one step and on
// one that cannot (the old part steps aside while the new one moves in), then a start: the part stands in
// its place, whole, old or new, and nothing hidden stays.
TEST_F(LibraryPartStoreTest, APartSwapKilledAtAnyStepLeavesAWholePartAfterTheNextStart) {
    const std::vector<StoredSection> newSections = {{Comment, "the new comment"}, {Script, "NEW SCRIPT"}};
    const std::vector<std::string> oldFiles = {"1-CTXT.txt", "2-1DSC.gdl", "3-GIFF.gif", "4-VLT1.json",
                                               "part.json"};
    const std::vector<std::string> newFiles = {"1-CTXT.txt", "2-1DSC.gdl", "part.json"};
    const struct {
        std::string step;
        bool exchangeRefused;
        bool newPart; // the part that stands there after the start
    } steps[] = {
        {"host: part written beside its place", false, false},
        {"host: part swapped into its place", false, true},
        {"host: part written beside its place", true, false},
        {"host: old part set aside", true, false},
        {"host: new part put in its place", true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step + (step.exchangeRefused ? " (no swap in one step)" : ""));
        // Each step starts from a freshly written part A with the old four sections.
        fs::remove_all(Root() / "A.libpart");
        ASSERT_EQ(Write(IdA, u"A", FourSections, true), NoError);
        // The lambda runs in a child host that is killed when it reaches the named step.
        const zvtest::KilledChild killed = zvtest::RunUntilKilledAt(step.step, [&] {
            if (step.exchangeRefused)
                ::setenv(hostsim::LibraryPartStore::RefuseExchangeVariable, "1", 1);
            const hostsim::EmbeddedLibrary library(Root());
            // A second store on the same root replaces A by seeding the saved part with new
            // sections.
            hostsim::LibraryPartStore parts(library);
            StoredPart part = Parts().Saved()[0];
            part.sections = newSections;
            parts.Seed(part);
        });
        // The child must really have stopped at the step; otherwise the checks below would prove
        // nothing.
        ASSERT_TRUE(killed.stopped) << killed.errors;

        // Opening the library is the next start, which must leave exactly one whole A.libpart.
        const hostsim::EmbeddedLibrary next(Root());
        EXPECT_EQ(FolderEntries(Root()), std::vector<std::string>{"A.libpart"});
        const std::vector<StoredSection>& sections = step.newPart ? newSections : FourSections;
        EXPECT_EQ(FolderEntries(Root() / "A.libpart"), step.newPart ? newFiles : oldFiles);
        EXPECT_EQ(ReadWholeFile(Root() / "A.libpart" / "1-CTXT.txt"), sections[0].data);
        // The description must match the section files it stands beside: 11 bytes for the old
        // script and 10 for "NEW SCRIPT".
        EXPECT_NE(ReadWholeFile(Root() / "A.libpart" / "part.json")
                      .find("\"bytes\": " + std::to_string(sections[1].data.size())),
                  std::string::npos);
    }
}

// Where the library's file system offers no locks, a part is not written (another host's start could not
// tell its folder from an ended writer's): the finish call fails and leaves nothing behind.
TEST_F(LibraryPartStoreTest, WithoutLocksAPartIsNotWrittenAndLeavesNothingBehind) {
    ::setenv(hostsim::RefuseLibraryLocksVariable, "EOPNOTSUPP", 1);
    // The variable is cleared at once, so later tests have locks again.
    const GSErrCode written = Write(IdA, u"A", FourSections);
    ::unsetenv(hostsim::RefuseLibraryLocksVariable);
    EXPECT_EQ(written, IO::IOFailure);
    EXPECT_TRUE(Parts().Saved().empty());
    EXPECT_EQ(FolderEntries(Root()), std::vector<std::string>{});
}

// A FIFO where a part is written beside its place (under this host's staging name): the host neither waits
// on it nor takes it for its own; it writes under another name, and the FIFO stays.
TEST_F(LibraryPartStoreTest, AFifoAtThePartsStagingNameIsLeftAloneAndThePartIsWritten) {
    // The staging name takes the form .<folder>.<pid>.writing, using this process's id.
    const fs::path fifo = Root() / (".A.libpart." + std::to_string(::getpid()) + ".writing");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Reports whether anything opened the FIFO while it was being watched.
    FifoWatch watch({fifo});
    EXPECT_EQ(Write(IdA, u"A", FourSections), NoError);
    EXPECT_FALSE(watch.Stop()) << "the host waited on a FIFO";
    // symlink_status looks at the entry itself, so this checks that the FIFO is still there,
    // untouched.
    EXPECT_EQ(fs::symlink_status(fifo).type(), fs::file_type::fifo);
    // Only the FIFO and the finished part remain; the host's own staging folder under its other
    // name is gone.
    EXPECT_EQ(FolderEntries(Root()), (std::vector<std::string>{fifo.filename().string(), "A.libpart"}));
    EXPECT_EQ(
        FolderEntries(Root() / "A.libpart"),
        (std::vector<std::string>{"1-CTXT.txt", "2-1DSC.gdl", "3-GIFF.gif", "4-VLT1.json", "part.json"}));
}

// The library's disk runs full while a part that replaces another is saved: the part there stays byte for
// byte, and nothing of the new one is left beside it.
class LibraryPartStoreFaultTest : public LibraryPartStoreTest {
protected:
    void SetUp() override {
        ZV_ENTER_PRIVATE_MOUNTS();
        mounts = std::make_unique<zvtest::PrivateMounts>();
        // Mounts a 128 KiB file system over the library root for this test alone.
        mounts->SmallDisk(Root(), 128 * 1024);
    }
    // The mounts are reset before the fixture's other members are destroyed, so the small disk is
    // unmounted first.
    void TearDown() override { mounts.reset(); }

    std::unique_ptr<zvtest::PrivateMounts> mounts;
};

TEST_F(LibraryPartStoreFaultTest, APartThatDoesNotFitLeavesThePartItWouldReplaceAsItWas) {
    ASSERT_EQ(Write(IdA, u"A", FourSections), NoError);
    // A snapshot of every file and its bytes, used to show below that the old part is left exactly
    // as it was.
    const std::vector<std::string> files = zvtest::FilesBelow(Root());
    std::vector<std::string> bytes;
    for (const auto& file : files)
        bytes.push_back(ReadWholeFile(Root() / file));
    // Fills the disk with a file named filler, so the 40 KiB script below cannot fit.
    zvtest::FillDisk(Root(), 16 * 1024);

    const std::vector<StoredSection> larger = {{Comment, "second"}, {Script, std::string(40 * 1024, 's')}};
    EXPECT_EQ(Write(IdA, u"A", larger, true), IO::IOFailure);

    EXPECT_EQ(Parts().Saved().size(), 1u);
    EXPECT_EQ(Parts().Saved()[0].sections, FourSections);
    // FilesBelow lists files sorted, so the expected list is sorted too after the filler is added.
    std::vector<std::string> expected = files;
    expected.push_back("filler");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zvtest::FilesBelow(Root()), expected);
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(ReadWholeFile(Root() / files[i]), bytes[i]) << files[i];

    // With room again the part is replaced, and only the new one stands there.
    fs::remove(Root() / "filler");
    ASSERT_EQ(Write(IdA, u"A", larger, true), NoError);
    // Only the new part's three files remain; the old preview and metadata files are gone.
    EXPECT_EQ(
        zvtest::FilesBelow(Root()),
        (std::vector<std::string>{"A.libpart/1-CTXT.txt", "A.libpart/2-1DSC.gdl", "A.libpart/part.json"}));
}
