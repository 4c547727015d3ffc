/*
 * Keeps a project's library parts in memory and mirrors each saved one as a folder on disk. A part
 * is built through BeginWrite, then OpenSection, AppendBytes and CloseSection for each section,
 * and FinishWrite, which keeps only one part and one section open at a time. FinishWrite finds the
 * saved parts the new one replaces through the byMainGuid_ and bySavedFolder_ lookups (Occupants).
 * It writes the folder with WriteToDisk, which fills a locked hidden staging folder and then puts
 * it in place through PutInPlace, and only then updates saved_ and the lookups. The readers number
 * saved_ from 1 and convert to and from the record's fixed, zero-terminated 8-bit and UTF-16
 * fields.
 */
#include "hostsim/LibraryPartStore.hpp"

#include "HostInterface/HostErrors.hpp"

#include "GSRoot/Guid.hpp"
#include "InputOutput/FileSystem.hpp"
#include "hostsim/LibraryFiles.hpp"
#include "plugin/testing/TestPausePoint.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace fs = std::filesystem;

namespace hostsim {

namespace {

// Both GUIDs of a unique-id text "{main}-{revision}", or nothing for any other text.
std::optional<GS::UnID> ParseUnId(const std::string& text) {
    // 38 characters is a braced GUID of 32 hex digits and 4 dashes, so a valid text is 77
    // characters with the '-' at offset 38 joining two braced halves.
    constexpr std::size_t guidText = 38; // with braces
    if (text.size() != 2 * guidText + 1 || text[guidText] != '-' || text.front() != '{' ||
        text[guidText - 1] != '}' || text[guidText + 1] != '{' || text.back() != '}')
        return std::nullopt;
    GS::UnID id;
    // The shape checks above guarantee that each substring starts and ends with a brace, so the
    // parse judges only the GUID text itself.
    if (!GS::Guid::TryParse(GS::UniString(text.substr(0, guidText)), id.mainGuid) ||
        !GS::Guid::TryParse(GS::UniString(text.substr(guidText + 1)), id.revGuid))
        return std::nullopt;
    return id;
}

// The text of a zero-terminated 8-bit field; a field without terminator is not a text.
template <std::size_t N> std::optional<std::string> FieldText(const char (&field)[N]) {
    // strnlen never reads past the field; a length of N means no terminator in the field, and such
    // a field is refused rather than taken as N characters.
    const std::size_t length = strnlen(field, N);
    if (length == N)
        return std::nullopt;
    return std::string(field, length);
}

template <std::size_t N> void SetField(char (&field)[N], const std::string& text) {
    // Zeroing first and copying at most N-1 bytes keeps the last byte zero, so a longer text is
    // cut and still terminated.
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The zero-terminated UTF-16 name as text; a surrogate that has no partner is kept as it is.
template <std::size_t N> std::optional<GS::UniString> NameText(const char16_t (&field)[N]) {
    std::u32string chars;
    std::size_t i = 0;
    for (; i < N && field[i] != 0; ++i) {
        const char32_t unit = field[i];
        // A high surrogate followed by a low one is one code point, e.g. 0xD83D 0xDE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a lone surrogate falls to the else branch
        // unchanged.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < N && field[i + 1] >= 0xDC00 && field[i + 1] < 0xE000) {
            chars += 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(field[i + 1]) - 0xDC00);
            ++i;
        } else {
            chars += unit;
        }
    }
    // i reaches N only when no zero unit was met, including when a pair ends exactly at the
    // field's last unit.
    if (i == N)
        return std::nullopt;
    return GS::UniString(std::move(chars));
}

// The text as zero-terminated UTF-16, cut so that it fits without splitting a character.
template <std::size_t N> void SetName(char16_t (&field)[N], const GS::UniString& text) {
    std::u16string units;
    for (const char32_t ch : text.Chars()) {
        std::u16string encoded;
        // This is the reverse of NameText, e.g. 0x1F600 becomes 0xD83D 0xDE00; any value above
        // 0x10FFFF becomes U+FFFD.
        if (ch >= 0x10000 && ch <= 0x10FFFF) {
            encoded += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
            encoded += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            encoded += static_cast<char16_t>(ch > 0xFFFF ? 0xFFFD : ch);
        }
        // Checking the whole encoding of one character stops before a pair would be split, and it
        // leaves at least the last unit for the terminator.
        if (units.size() + encoded.size() > N - 1)
            break;
        units += encoded;
    }
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(units.begin(), units.end(), field);
}

// The part's folder name on disk: its document name with what a file name cannot hold replaced, short
// enough for the file system with the extension added.
std::string DiskName(const GS::UniString& documentName) {
    // The 200-byte cap counts UTF-8 bytes before the extension and stops at a whole character,
    // e.g. "A/B" becomes "A_B.libpart".
    std::string name;
    for (const char32_t ch : documentName.Chars()) {
        const GS::UniString one(std::u32string(1, ch));
        std::string bytes = (ch < 0x20 || ch == U'/' || ch == U'\\' || ch == 0x7F) ? "_" : one.ToUtf8();
        if (name.size() + bytes.size() > 200)
            break;
        name += bytes;
    }
    // An empty name, or one that names the current or parent folder, would not be a folder of its
    // own, so it becomes "_".
    if (name.empty() || name == "." || name == "..")
        name = "_";
    return name + LibraryPartStore::PartFolderExtension;
}

// A section type as part of a file name: its four characters when they are plain, else its number.
std::string TypeText(GSType type) {
    // A code with any character outside ASCII letters and digits is written as eight hex digits
    // instead, e.g. 255 as "000000FF".
    const std::string text = FourCharCodeText(type);
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    if (plain)
        return text;
    char number[16];
    std::snprintf(number, sizeof number, "%08X", type);
    return number;
}

// A picture section starts with its MIME type and a NUL byte; the picture itself follows.
struct PictureSection {
    std::string mimeType;
    std::string extension;
    std::string picture;
};

// Only a GIFF section whose bytes begin with one of these MIME types and its NUL counts as a
// picture; anything else is stored whole under SectionExtension's name.
std::optional<PictureSection> AsPicture(const StoredSection& section) {
    static const struct {
        const char* mimeType;
        const char* extension;
    } pictures[] = {{"image/gif", ".gif"}, {"image/png", ".png"}, {"image/jpeg", ".jpg"}};
    if (section.type != FourCharCode("GIFF"))
        return std::nullopt;
    for (const auto& picture : pictures) {
        // The NUL is part of the prefix, so data that starts with "image/png" but has no NUL right
        // after it is not taken for a picture.
        const std::string prefix = std::string(picture.mimeType) + '\0';
        if (section.data.compare(0, prefix.size(), prefix) == 0)
            return PictureSection{picture.mimeType, picture.extension, section.data.substr(prefix.size())};
    }
    return std::nullopt;
}

std::string SectionExtension(GSType type) {
    if (type == FourCharCode("CTXT") || type == FourCharCode("KWRD") || type == FourCharCode("CPYR"))
        return ".txt";
    if (type == FourCharCode("1DSC"))
        return ".gdl";
    if (type == FourCharCode("VLT1"))
        return ".json";
    return ".bin";
}

// The name of the file that holds the section written at `index` (from 0).
std::string SectionFileName(const StoredSection& section, std::size_t index) {
    const auto picture = AsPicture(section);
    return std::to_string(index + 1) + "-" + TypeText(section.type) +
           (picture ? picture->extension : SectionExtension(section.type));
}

// A JSON string of UTF-8 bytes.
std::string JsonText(const std::string& bytes) {
    std::string text = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            text += escaped;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

// True where a test asks the host to behave as on a file system that cannot swap two entries.
bool ExchangeRefused() {
    // Any non-empty value counts; an empty one does not.
    const char* refused = std::getenv(LibraryPartStore::RefuseExchangeVariable);
    return refused != nullptr && *refused != '\0';
}

// Puts the folder `staging` in the place of `target`. A part already there is swapped out in one step and
// only then removed, so that the place never stands empty: a host killed at any instant leaves the old part
// or the new one there, whole. Where the file system cannot swap, the old part steps aside under `aside`
// for the shortest possible time, locked meanwhile; a host killed then leaves it there, and the next start
// puts it back when the place stands empty (see EmbeddedLibrary). False when the swap fails; then both are
// as they were.
bool PutInPlace(const fs::path& staging, const fs::path& target, const fs::path& aside) {
    std::error_code ec;
    // symlink_status does not follow a link, so a link standing at the place counts as occupied
    // and is swapped rather than renamed over.
    if (fs::symlink_status(target, ec).type() == fs::file_type::not_found) {
        fs::rename(staging, target, ec);
        if (ec)
            return false;
    } else {
        // ExchangeRefused is checked first, so in a test the swap is never tried and errno below
        // is not read from it.
        const bool exchanged = !ExchangeRefused() && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD,
                                                                 target.c_str(), RENAME_EXCHANGE) == 0;
        if (exchanged) {
            zvtest::StopIfAskedAt("host: part swapped into its place");
            // The old part now stands under the staging name.
            fs::remove_all(staging, ec);
        } else if (ExchangeRefused() || errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            // An aside of this writer's name that an earlier call could not put back goes back first.
            if (!SettleAside(aside, target))
                return false;
            Descriptor oldPart;
            // Another writer holding the old part, or a file system without locks, ends the write
            // here, and the caller removes the staging folder.
            if (TryWriterLock(target, oldPart) != WriterLock::Held)
                return false;
            fs::rename(target, aside, ec);
            if (ec)
                return false;
            zvtest::StopIfAskedAt("host: old part set aside");
            fs::rename(staging, target, ec);
            // The old part already stands aside and the place is empty, so SettleAside moves it
            // back before the failure is reported.
            if (ec) {
                SettleAside(aside, target);
                return false;
            }
            zvtest::StopIfAskedAt("host: new part put in its place");
            fs::remove_all(aside, ec);
        } else {
            return false;
        }
    }
    // Flushing the parent's entries makes the renames last across a crash.
    SyncFolder(target.parent_path());
    return true;
}

// The part's description file: its record fields and its sections, with the file each went into.
std::string Description(const StoredPart& part, const std::vector<std::string>& sectionFiles) {
    // sectionFiles is read by the same index as part.sections, so it must have at least as many
    // entries; no sections give "[]".
    std::string text = "{\n";
    text += "    \"documentName\": " + JsonText(part.documentName.ToUtf8()) + ",\n";
    text += "    \"type\": " + std::to_string(part.typeId) + ",\n";
    text += "    \"template\": " + std::string(part.isTemplate ? "true" : "false") + ",\n";
    text += "    \"placeable\": " + std::string(part.isPlaceable ? "true" : "false") + ",\n";
    text += "    \"ownerId\": " + std::to_string(part.ownerId) + ",\n";
    text += "    \"ownUnId\": " + JsonText(part.ownUnId) + ",\n";
    text += "    \"parentUnId\": " + JsonText(part.parentUnId) + ",\n";
    text += "    \"sections\": [";
    for (std::size_t i = 0; i < part.sections.size(); ++i) {
        const StoredSection& section = part.sections[i];
        text += i == 0 ? "\n" : ",\n";
        text += "        {\"type\": " + JsonText(FourCharCodeText(section.type)) +
                ", \"bytes\": " + std::to_string(section.data.size()) +
                ", \"file\": " + JsonText(sectionFiles[i]);
        if (const auto picture = AsPicture(section))
            text += ", \"mimeType\": " + JsonText(picture->mimeType);
        text += "}";
    }
    text += part.sections.empty() ? "]\n" : "\n    ]\n";
    return text + "}\n";
}

// A text that does not parse never matches, not even an identical one.
bool SameUnId(const std::string& left, const std::string& right, bool mainGuidOnly) {
    const auto a = ParseUnId(left);
    const auto b = ParseUnId(right);
    if (!a || !b)
        return false;
    return a->mainGuid == b->mainGuid && (mainGuidOnly || a->revGuid == b->revGuid);
}

// The index comes from the caller, position plus one or 0 for the part under construction; a
// location is allocated only for a saved part, and an unsaved part gets an empty file name.
void FillRecord(const StoredPart& part, Int32 index, HostLibraryPart* record) {
    record->index = index;
    record->typeId = part.typeId;
    SetName(record->documentName, part.documentName);
    SetName(record->fileName, GS::UniString(part.savedFolder.filename().string(), GS::CC_UTF8));
    record->isTemplate = part.isTemplate;
    record->isPlaceable = part.isPlaceable;
    record->ownerId = part.ownerId;
    record->location = part.savedFolder.empty() ? nullptr : new IO::Location(part.savedFolder);
    SetField(record->ownUnId, part.ownUnId);
    SetField(record->parentUnId, part.parentUnId);
}

} // namespace

const StoredSection* StoredPart::FindSection(GSType type) const {
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [&](const StoredSection& s) { return s.type == type; });
    return found == sections.end() ? nullptr : &*found;
}

fs::path StoredPart::SectionFile(GSType type) const {
    const auto found = std::find_if(sections.begin(), sections.end(),
                                    [&](const StoredSection& s) { return s.type == type; });
    if (savedFolder.empty() || found == sections.end())
        return {};
    return savedFolder / SectionFileName(*found, static_cast<std::size_t>(found - sections.begin()));
}

LibraryPartStore::LibraryPartStore(const EmbeddedLibrary& library) : library_(library) {}

GSErrCode LibraryPartStore::AllowOverwrite(bool allow) {
    overwriteAllowed_ = allow;
    return NoError;
}

// The parent unique id only has to be terminated; it may be empty or not parse.
GSErrCode LibraryPartStore::BeginWrite(const HostLibraryPart& record) {
    const auto name = NameText(record.documentName);
    const auto ownUnId = FieldText(record.ownUnId);
    const auto parentUnId = FieldText(record.parentUnId);
    if (!name || name->IsEmpty() || !ownUnId || !ParseUnId(*ownUnId) || !parentUnId)
        return HostErr_BadParameter;
    if (record.location == nullptr)
        return HostErr_BadParameter;
    const auto relative = library_.RelativePath(*record.location);
    if (!relative)
        return HostErr_OutsideLibrary;
    // RelativePath answers "." for the root itself, which joins to the root without a trailing
    // ".".
    const fs::path folder = *relative == "." ? library_.Root() : library_.Root() / *relative;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return HostErr_NotFound;

    StoredPart part;
    part.typeId = record.typeId;
    part.documentName = *name;
    part.isTemplate = record.isTemplate;
    part.isPlaceable = record.isPlaceable;
    part.ownerId = record.ownerId;
    part.folder = folder;
    part.ownUnId = *ownUnId;
    part.parentUnId = *parentUnId;
    // The check is early feedback; FinishWrite checks again because saved_ may change before the
    // finish.
    if (!Occupants(part).empty() && !overwriteAllowed_)
        return HostErr_AlreadyExists;

    // The host writes one part at a time: a part begun and never finished is given up.
    if (building_)
        abandoned_.push_back(std::move(*building_));
    building_ = std::move(part);
    // The permission is captured now, so an AllowOverwrite call made while building does not
    // change what this part may replace.
    buildingMayReplace_ = overwriteAllowed_;
    openSection_.reset();
    return NoError;
}

GSErrCode LibraryPartStore::OpenSection(const HostSectionHeader& header) {
    if (!building_ || openSection_)
        return HostErr_Refused;
    // Each open adds a new section even when the type is already present, so repeated types are
    // kept in write order.
    building_->sections.push_back(StoredSection{header.sectionType, {}});
    openSection_ = header.sectionType;
    return NoError;
}

GSErrCode LibraryPartStore::AppendBytes(Int32 length, const void* bytes) {
    if (!building_ || !openSection_)
        return HostErr_Refused;
    if (length < 0 || (length > 0 && bytes == nullptr))
        return HostErr_BadParameter;
    // The open section is always the last one, since OpenSection pushes it; a zero length with
    // null bytes appends nothing.
    building_->sections.back().data.append(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return NoError;
}

GSErrCode LibraryPartStore::CloseSection() {
    if (!building_ || !openSection_)
        return HostErr_Refused;
    openSection_.reset();
    return NoError;
}

GSErrCode LibraryPartStore::FinishWrite(HostLibraryPart* record) {
    if (record == nullptr)
        return HostErr_BadParameter;
    if (!building_ || openSection_)
        return HostErr_Refused;
    // A copy is written, so when the disk refuses, building_ stays intact and the finish can be
    // called again.
    StoredPart part = *building_;
    std::vector<std::size_t> occupants = Occupants(part);
    if (!occupants.empty() && !buildingMayReplace_)
        return HostErr_AlreadyExists;
    if (!WriteToDisk(part))
        return IO::IOFailure;
    // A part replaced under another name, or in another folder, leaves its own folder behind otherwise.
    for (const std::size_t occupant : occupants) {
        std::error_code ec;
        if (!saved_[occupant].savedFolder.empty() && saved_[occupant].savedFolder != part.savedFolder)
            fs::remove_all(saved_[occupant].savedFolder, ec);
    }

    std::size_t index = saved_.size();
    if (occupants.empty()) {
        saved_.push_back(std::move(part));
        IndexPart(index);
    } else {
        // Occupants are sorted, so the lowest position takes the new part; the others are erased
        // from the highest down so earlier positions stay valid, e.g. {2, 5} keeps 2 and erases 5,
        // and the parts after 5 move down by one, which is why the lookups are rebuilt.
        index = occupants.front();
        saved_[index] = std::move(part);
        for (auto other = occupants.rbegin(); other != occupants.rend() && *other != index; ++other)
            saved_.erase(saved_.begin() + static_cast<std::ptrdiff_t>(*other));
        Reindex();
    }
    building_.reset();
    // Positions count from 0 and indices from 1.
    FillRecord(saved_[index], static_cast<Int32>(index + 1), record);
    return NoError;
}

std::vector<std::size_t> LibraryPartStore::Occupants(const StoredPart& part) const {
    // The place is compared as a path string, so it matches only a saved folder spelled the same
    // way.
    const fs::path place = part.folder / DiskName(part.documentName);
    std::vector<std::size_t> result;
    // Only parts of the same main GUID are visited, and of those only exact matches of both GUIDs
    // count.
    if (const auto id = ParseUnId(part.ownUnId))
        if (const auto same = byMainGuid_.find(id->mainGuid); same != byMainGuid_.end())
            for (const std::size_t i : same->second)
                if (SameUnId(saved_[i].ownUnId, part.ownUnId, false))
                    result.push_back(i);
    if (const auto there = bySavedFolder_.find(place.native()); there != bySavedFolder_.end())
        result.insert(result.end(), there->second.begin(), there->second.end());
    // A part matching both by id and by place would appear twice; sorting and unique leave each
    // position once, in increasing order.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

// A part whose id does not parse is not in the GUID lookup, and an unsaved part is not in the
// folder lookup; positions stay increasing only when parts are indexed in increasing order.
void LibraryPartStore::IndexPart(std::size_t position) {
    const StoredPart& part = saved_[position];
    if (const auto id = ParseUnId(part.ownUnId))
        byMainGuid_[id->mainGuid].push_back(position);
    if (!part.savedFolder.empty())
        bySavedFolder_[part.savedFolder.native()].push_back(position);
}

void LibraryPartStore::Reindex() {
    byMainGuid_.clear();
    bySavedFolder_.clear();
    for (std::size_t i = 0; i < saved_.size(); ++i)
        IndexPart(i);
}

bool LibraryPartStore::WriteToDisk(StoredPart& part) const {
    const fs::path target = part.folder / DiskName(part.documentName);
    const std::string name = target.filename().string();
    // Written beside its place first, so that a failure leaves the part that stands there as it was; its
    // folder is held locked until it has taken its place, so that no other host's start takes it for an
    // ended writer's.
    Descriptor stagingLock;
    // MakeHeldEntry picks the writer number and locks the new hidden folder; a leftover from an
    // ended writer under a tried name is removed through clearStale first.
    const std::optional<long> writer = MakeHeldEntry(
        [&](long number) {
            return part.folder /
                   EmbeddedLibrary::HiddenName(name, number, EmbeddedLibrary::UnfinishedFolderSuffix);
        },
        true,
        [](const fs::path& stale, const Descriptor&) { return RemoveEntryAt(AT_FDCWD, stale.string()); },
        stagingLock);
    if (!writer)
        return false;
    // The same name that nameFor produced for the number taken, so staging is the folder
    // stagingLock holds.
    const fs::path staging =
        part.folder / EmbeddedLibrary::HiddenName(name, *writer, EmbeddedLibrary::UnfinishedFolderSuffix);
    const fs::path aside =
        part.folder / EmbeddedLibrary::HiddenName(name + EmbeddedLibrary::AsideMark, *writer,
                                                  EmbeddedLibrary::UnfinishedFolderSuffix);
    const auto writeFile = [&](const std::string& file, const std::string& bytes) {
        return WriteFlushedFile(staging / file, [&](const ChunkWriter& write) { return write(bytes); });
    };
    std::vector<std::string> files;
    bool written = true;
    // After the first failure no more files are written, but names are still collected so that the
    // list stays aligned with the sections.
    for (std::size_t i = 0; i < part.sections.size(); ++i) {
        const StoredSection& section = part.sections[i];
        const auto picture = AsPicture(section);
        const std::string file = SectionFileName(section, i);
        written = written && writeFile(file, picture ? picture->picture : section.data);
        files.push_back(file);
    }
    // part.json is written last, after every section file it lists.
    written = written && writeFile("part.json", Description(part, files));
    if (written)
        zvtest::StopIfAskedAt("host: part written beside its place");
    written = written && PutInPlace(staging, target, aside);
    // The staging folder is removed before stagingLock is released when the function returns.
    if (!written) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        return false;
    }
    // Only the given part is changed, never the store, which is why this method can be const;
    // savedFolder is set only on success.
    part.savedFolder = target;
    return true;
}

const StoredPart* LibraryPartStore::PartAt(Int32 index) const {
    // Indices count from 1; 0, negatives and anything past the end give null.
    if (index < 1 || static_cast<std::size_t>(index) > saved_.size())
        return nullptr;
    return &saved_[static_cast<std::size_t>(index) - 1];
}

GSErrCode LibraryPartStore::Total(Int32* count) const {
    if (count == nullptr)
        return HostErr_BadParameter;
    *count = static_cast<Int32>(saved_.size());
    return NoError;
}

GSErrCode LibraryPartStore::At(HostLibraryPart* record) const {
    if (record == nullptr)
        return HostErr_BadParameter;
    const StoredPart* part = PartAt(record->index);
    if (part == nullptr)
        return HostErr_NotFound;
    FillRecord(*part, record->index, record);
    return NoError;
}

GSErrCode LibraryPartStore::Find(HostLibraryPart* record, bool includeUnfinished, bool mainGuidOnly) const {
    if (record == nullptr)
        return HostErr_BadParameter;
    const auto wanted = FieldText(record->ownUnId);
    if (!wanted || !ParseUnId(*wanted))
        return HostErr_BadParameter;
    if (const auto same = byMainGuid_.find(ParseUnId(*wanted)->mainGuid); same != byMainGuid_.end()) {
        for (const std::size_t i : same->second) {
            if (SameUnId(saved_[i].ownUnId, *wanted, mainGuidOnly)) {
                FillRecord(saved_[i], static_cast<Int32>(i + 1), record);
                return NoError;
            }
        }
    }
    if (includeUnfinished && building_ && SameUnId(building_->ownUnId, *wanted, mainGuidOnly)) {
        FillRecord(*building_, 0, record);
        return NoError;
    }
    return HostErr_NotFound;
}

GSErrCode LibraryPartStore::SectionHeaders(Int32 index, Int32* count, GSHandle* headers) const {
    if (count == nullptr || headers == nullptr)
        return HostErr_BadParameter;
    const StoredPart* part = PartAt(index);
    if (part == nullptr)
        return HostErr_NotFound;
    // The first field after the type tells sections of the same type apart: 0 for the first, 1 for the
    // second... A header made by a caller, with that field zero, names the first.
    std::vector<HostSectionHeader> list;
    // seen[type]++ numbers each type's occurrences, e.g. types A, B, A give 0, 0, 1 in the first
    // field.
    std::map<GSType, UInt32> seen;
    for (const StoredSection& section : part->sections)
        list.push_back(HostSectionHeader{section.type, {seen[section.type]++, 0}});
    const GSErrCode err =
        BMPtrToHandle(list.data(), headers, static_cast<Int64>(list.size() * sizeof(HostSectionHeader)));
    if (err != NoError)
        return err;
    *count = static_cast<Int32>(list.size());
    return NoError;
}

GSErrCode LibraryPartStore::ReadSection(Int32 index, const HostSectionHeader& header, GSHandle* data) const {
    if (data == nullptr)
        return HostErr_BadParameter;
    const StoredPart* part = PartAt(index);
    if (part == nullptr)
        return HostErr_NotFound;
    const StoredSection* section = nullptr;
    UInt32 occurrence = 0;
    for (const StoredSection& candidate : part->sections) {
        // The && short-circuit counts occurrences only of the wanted type, so number 1 picks the
        // second section of that type.
        if (candidate.type == header.sectionType && occurrence++ == header.reserved[0]) {
            section = &candidate;
            break;
        }
    }
    if (section == nullptr)
        return HostErr_NotFound;
    const auto size = static_cast<Int64>(section->data.size());
    if (*data == nullptr)
        return BMPtrToHandle(section->data.data(), data, size);
    // A given handle is resized even to zero bytes; a failed resize reports lack of memory and
    // leaves *data as it was.
    if (BMReallocHandle(*data, size, 0, 0) == nullptr)
        return APIERR_MEMFULL;
    std::memcpy(**data, section->data.data(), section->data.size());
    return NoError;
}

GSErrCode LibraryPartStore::ReplaceSection(Int32 index, const HostSectionHeader& header, GSConstHandle data) {
    if (data == nullptr)
        return HostErr_BadParameter;
    if (PartAt(index) == nullptr)
        return HostErr_NotFound;
    // The edit is made on a copy, and saved_ takes it only after the disk accepted it, so a
    // refused write leaves both unchanged.
    StoredPart part = saved_[static_cast<std::size_t>(index) - 1];
    UInt32 occurrence = 0;
    const auto section =
        std::find_if(part.sections.begin(), part.sections.end(), [&](const StoredSection& s) {
            return s.type == header.sectionType && occurrence++ == header.reserved[0];
        });
    if (section == part.sections.end())
        return HostErr_NotFound;
    section->data.assign(*data, static_cast<std::size_t>(BMGetHandleSize(data)));
    // An unsaved part is changed in memory only.
    if (!part.savedFolder.empty() && !WriteToDisk(part))
        return IO::IOFailure;
    saved_[static_cast<std::size_t>(index) - 1] = std::move(part);
    return NoError;
}

Int32 LibraryPartStore::Seed(StoredPart part) {
    std::error_code ec;
    // The folder is cleared so that the part is written afresh; when the folder is missing or the
    // write fails, it stays saved in memory only, and no occupant check is made.
    part.savedFolder.clear();
    if (!part.folder.empty() && fs::is_directory(part.folder, ec))
        WriteToDisk(part);
    saved_.push_back(std::move(part));
    IndexPart(saved_.size() - 1);
    // The returned index is the new size, the part's position plus one.
    return static_cast<Int32>(saved_.size());
}

std::string LibraryPartStore::BuildingText() const {
    // The log shows the own unique id of the part under construction, or "none".
    return building_ ? building_->ownUnId : "none";
}

std::string LibraryPartStore::OpenSectionText() const {
    return openSection_ ? FourCharCodeText(*openSection_) : "none";
}

} // namespace hostsim
