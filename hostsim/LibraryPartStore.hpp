#pragma once

#include "hostsim/EmbeddedLibrary.hpp"

#include "HostInterface/LibraryRecords.hpp"

#include "GSRoot/Guid.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace hostsim {

// One section of a library part: its type and its bytes, exactly as they were appended.
struct StoredSection {
    GSType type = 0;
    std::string data;
    bool operator==(const StoredSection& other) const = default;
};

// A library part as the host keeps it: the fields of the record it was begun with and its sections in the
// order they were written.
struct StoredPart {
    Int32 typeId = 0;
    GS::UniString documentName;
    bool isTemplate = false;
    bool isPlaceable = false;
    UInt32 ownerId = 0;
    std::filesystem::path folder; // the library folder the part was written into
    std::string ownUnId;          // "{main}-{revision}"
    std::string parentUnId;
    std::vector<StoredSection> sections;
    // Once saved: the part's own folder on disk, inside `folder`.
    std::filesystem::path savedFolder;

    // The first section of the type, or null.
    const StoredSection* FindSection(GSType type) const;
    // The file on disk that holds the first section of the type (see LibraryPartStore); empty when the part
    // is not saved or has no such section.
    std::filesystem::path SectionFile(GSType type) const;
};

// The library parts of a project and the writing of new ones.
//
// Writing follows the host's sequence: allow overwriting (or not), begin a part from a record, then for
// each section open it, append its bytes and close it, and finish. One part is under construction at a
// time and one of its sections open; a part exists, is listed and can be found only after the finish
// call. Beginning another part gives up the one under construction; it is kept apart (Abandoned) and never
// listed. A part whose unique id, or whose place on disk, is taken already replaces the part there only
// when overwriting was allowed at the begin call; the old part stays until the new one is finished.
//
// Each saved part is a folder of its own beside the library's other contents, named after the document
// name with ".libpart" appended, so that a person can open what was written. It is written whole under a
// hidden name beside its place (".<name>.libpart.<writer>.writing", see EmbeddedLibrary::HiddenName), its
// files flushed to disk, and then swapped into its place in one step; a part it replaces is removed only
// after that, so that a full disk or a host killed at any instant leaves the old part or the new one there,
// whole. Where the file system cannot swap, the old part steps aside (".<name>.libpart.old.<writer>.writing")
// while the new one moves in; a host killed between the two finds it put back at its next start:
//   part.json          the record's fields and the list of sections
//   <n>-<type>.<ext>   one file per section, numbered in write order: ".txt" for the comment, keywords and
//                      copyright, ".gdl" for the master script, ".json" for the texture metadata; the preview
//                      section's picture goes into a file of its MIME type (".gif") without the MIME text
//                      in front of it; any other section into ".bin".
class LibraryPartStore {
public:
    static constexpr const char* PartFolderExtension = ".libpart";
    // Set (to any text) in a test's environment, the host behaves as on a file system that cannot swap two
    // entries in one step.
    static constexpr const char* RefuseExchangeVariable = "ZV_TEST_REFUSE_RENAME_EXCHANGE";

    explicit LibraryPartStore(const EmbeddedLibrary& library);

    GSErrCode AllowOverwrite(bool allow);
    // The record's location names the library folder (the embedded library's root or a folder inside it);
    // the document name and the own unique id ("{main}-{revision}") must be set.
    GSErrCode BeginWrite(const HostLibraryPart& record);
    GSErrCode OpenSection(const HostSectionHeader& header);
    GSErrCode AppendBytes(Int32 length, const void* bytes);
    GSErrCode CloseSection();
    // Saves the part under construction; afterwards the record holds its index and a new location object of
    // its folder, which the caller deletes. Refused while a section is open.
    GSErrCode FinishWrite(HostLibraryPart* record);

    // Saved parts are numbered from 1 in the order they were first saved; a replaced part keeps its number.
    GSErrCode Total(Int32* count) const;
    // Fills the record of the part with the record's index, with a location object that the caller deletes.
    GSErrCode At(HostLibraryPart* record) const;
    // Finds the first part whose unique id is the record's own unique id, or whose main GUID is that of the
    // record's own unique id when `mainGuidOnly` is set; fills the record as At does. With
    // `includeUnfinished` the part under construction is found too, with index 0 and no location.
    GSErrCode Find(HostLibraryPart* record, bool includeUnfinished, bool mainGuidOnly) const;
    // A new handle of 12-byte section headers, one per section in order. The first field after the type
    // numbers the sections of one type from 0, so that a header from the list names its own section.
    GSErrCode SectionHeaders(Int32 index, Int32* count, GSHandle* headers) const;
    // The bytes of the part's section named by the header (of its type, the first when the number is 0), into
    // *data: a handle given there is resized, otherwise a new one is made.
    GSErrCode ReadSection(Int32 index, const HostSectionHeader& header, GSHandle* data) const;
    // Replaces the bytes of the part's section named by the header, as ReadSection finds it, on disk too.
    GSErrCode ReplaceSection(Int32 index, const HostSectionHeader& header, GSConstHandle data);

    // Puts a saved part in place directly, as a test arranges a project; it is written to disk when its
    // folder exists. Returns its index.
    Int32 Seed(StoredPart part);

    const std::vector<StoredPart>& Saved() const { return saved_; }
    const std::optional<StoredPart>& UnderConstruction() const { return building_; }
    const std::vector<StoredPart>& Abandoned() const { return abandoned_; }
    bool OverwriteAllowed() const { return overwriteAllowed_; }
    std::optional<GSType> OpenSectionType() const { return openSection_; }

    // Short texts for the host's call log.
    std::string BuildingText() const;
    std::string OpenSectionText() const;

private:
    const StoredPart* PartAt(Int32 index) const;
    // The saved parts that a part of this unique id and place on disk would replace.
    std::vector<std::size_t> Occupants(const StoredPart& part) const;
    // Writes the part's folder, replacing what stands there; false when the disk refuses.
    bool WriteToDisk(StoredPart& part) const;
    // Adds the saved part at that position to the lookups; Reindex makes them anew after parts moved.
    void IndexPart(std::size_t position);
    void Reindex();

    const EmbeddedLibrary& library_;
    std::vector<StoredPart> saved_;
    // The positions in saved_ of the parts of each main GUID and of each folder on disk, in increasing
    // order, as the host's library database finds a part by its id without visiting every part.
    std::unordered_map<GS::Guid, std::vector<std::size_t>> byMainGuid_;
    std::unordered_map<std::string, std::vector<std::size_t>> bySavedFolder_;
    std::vector<StoredPart> abandoned_;
    std::optional<StoredPart> building_;
    bool buildingMayReplace_ = false;
    std::optional<GSType> openSection_;
    bool overwriteAllowed_ = false;
};

} // namespace hostsim
