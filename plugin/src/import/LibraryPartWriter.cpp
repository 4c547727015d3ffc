#include "import/LibraryPartWriter.hpp"

#include "import/FileTypePredicates.hpp"
#include "import/FillDefinition.hpp"
#include "import/GdlText.hpp"
#include "import/LibraryFolders.hpp"
#include "import/MasterScript.hpp"
#include "import/MaterialDefinition.hpp"
#include "import/TextureImporter.hpp"
#include "services/AddOnIdentity.hpp"
#include "services/FileLocation.hpp"
#include "services/PausePoint.hpp"
#include "json/JsonFunctions.hpp"

#include "BuiltInLibrary/BuiltInLibraryMainGuidContainer.hpp"
#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrano::services {

namespace {

constexpr int AccessDeniedTreatment = 1;

// Frees a memory handle when it goes out of scope, however the scope is left.
class OwnedHandle {
public:
    OwnedHandle() = default;
    ~OwnedHandle() { BMKillHandle(&handle_); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    GSHandle& get() { return handle_; }
    const char* bytes() const { return handle_ != nullptr ? *handle_ : nullptr; }
    Int64 size() const { return BMGetHandleSize(handle_); }

private:
    GSHandle handle_ = nullptr;
};

// Copies 8-bit text into a zero-terminated record field, cut when it does not fit.
template <std::size_t N> void CopyToField(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Copies the name into the record's UTF-16 document-name field. A longer name is cut to what the field
// holds besides its terminator, never between the two halves of a character beyond the basic plane.
template <std::size_t N> void CopyDocumentName(char16_t (&field)[N], const GS::UniString& name) {
    std::fill(std::begin(field), std::end(field), u'\0');
    std::size_t used = 0;
    for (const char32_t ch : name.Chars()) {
        const bool pair = ch >= 0x10000 && ch <= 0x10FFFF;
        if (used + (pair ? 2 : 1) > N - 1)
            break;
        if (pair) {
            field[used++] = static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
            field[used++] = static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            field[used++] = static_cast<char16_t>(ch > 0xFFFF ? 0xFFFD : ch);
        }
    }
}

// One section of the part being written: a zeroed header of the type, open, the bytes, close. Answers the
// first failure of the three: a section the host did not open, take or close is not in the part whole.
GSErrCode WriteSection(GSType type, const char* bytes, std::size_t length) {
    if (length > static_cast<std::size_t>(std::numeric_limits<Int32>::max()))
        return HostErr_BadParameter;
    HostSectionHeader header{};
    header.sectionType = type;
    if (const GSErrCode opened = HostLibraryPartOpenSection(&header); opened != NoError)
        return opened;
    const GSErrCode appended = HostLibraryPartAppendBytes(static_cast<Int32>(length), bytes);
    // Closed even after a refused append, so that the host is not left with a section open.
    const GSErrCode closed = HostLibraryPartCloseSection();
    return appended != NoError ? appended : closed;
}

// Centimetres with two decimals, from a value in metres.
GS::UniString Centimetres(double metres) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", metres * 100);
    return GS::UniString(text);
}

// The package file a File names, inside the unpacked folder. Nothing when the File has no Filename, or one
// that would lead out of the folder: the metadata comes from the package and is not trusted with paths.
std::optional<IO::Location> PackageFileLocation(const veltrano::models::File* file,
                                                const IO::Folder& extracted) {
    if (file == nullptr || !file->Filename.value.has_value())
        return std::nullopt;
    const IO::Name name(*file->Filename.value);
    if (!IO::IsPlainName(name))
        return std::nullopt;
    IO::Location location = extracted.GetLocation();
    location.AppendToLocal(name);
    return location;
}

// Removes a temporary file when it goes out of scope, however the scope is left.
class TemporaryFile {
public:
    explicit TemporaryFile(IO::Location location) : location_(std::move(location)) {}
    ~TemporaryFile() { IO::fileSystem.Delete(location_); }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const IO::Location& Location() const { return location_; }

private:
    IO::Location location_;
};

// The master script's bytes: the fill (when there is one) and the script written into a new temporary
// "raw" file, then read back whole; the file is removed afterwards. A script with a line longer than GDL
// takes (from numbers of absurd size in the hatch) is refused rather than written.
std::string MakeMasterScript(const MaterialDefinition& material, const std::optional<FillDefinition>& fill) {
    const TemporaryFile rawFile(MakeTempFileLocation("raw", false));
    IO::File raw(rawFile.Location(), IO::File::Create);
    if (raw.GetStatus() != NoError || raw.Open(IO::File::WriteEmptyMode, AccessDeniedTreatment) != NoError)
        throw GS::GeneralException("the master script's file cannot be written", APIERR_GENERAL);
    if (fill.has_value())
        WriteFillDefinition(*fill, raw);
    WriteMasterScript(material, raw);
    raw.Close();

    UInt64 length = 0;
    OwnedHandle script;
    if (raw.Open(IO::File::ReadMode, AccessDeniedTreatment) != NoError ||
        raw.GetDataLength(&length) != NoError ||
        length > static_cast<UInt64>(std::numeric_limits<Int32>::max()) ||
        (script.get() = BMAllocateHandle(static_cast<Int64>(length), 2, 0)) == nullptr ||
        raw.ReadBin(*script.get(), static_cast<USize>(length)) != NoError)
        throw GS::GeneralException("the master script's file cannot be read back", APIERR_GENERAL);
    raw.Close();
    if (LongestGdlLine(std::string_view(script.bytes(), static_cast<std::size_t>(length))) > MaxGdlLineLength)
        throw GS::GeneralException("the master script would hold a line longer than GDL takes",
                                   APIERR_GENERAL);
    return std::string(script.bytes(), static_cast<std::size_t>(length));
}

// The preview section's bytes: "image/gif", one NUL byte, then the picture converted to a GIF by the host.
// Throws when the picture is missing or unreadable, or the host does not convert it.
std::string MakePreviewSection(const IO::Location& image, const GS::UniString& sourceMime) {
    {
        IO::File file(image, IO::File::Fail);
        UInt64 length = 0;
        if (file.GetStatus() != NoError || file.GetDataLength(&length) != NoError)
            throw GS::GeneralException("the preview picture cannot be read", APIERR_GENERAL);
    }
    OwnedHandle picture;
    picture.get() = ReadFileToHandle(image);
    if (picture.get() == nullptr)
        throw GS::GeneralException("the preview picture is empty", APIERR_GENERAL);

    // Both MIME texts live until the conversion has returned.
    const std::string source = sourceMime.ToCStr(GS::CC_System);
    const std::string destination = "image/gif";
    HostImageConversion conversion{};
    conversion.sourceMimeType = source.c_str();
    conversion.sourceData = picture.get();
    conversion.destinationMimeType = destination.c_str();
    conversion.outputData = nullptr;
    conversion.keepOriginalSize = false;
    conversion.outputResolution = -1;
    const GSErrCode converted = HostImageConvert(&conversion);
    OwnedHandle gif;
    gif.get() = conversion.outputData;
    if (converted != NoError || gif.get() == nullptr)
        throw GS::GSException("failed to create gif conversion", APIERR_GENERAL);

    static constexpr char mimePrefix[] = "image/gif"; // with its NUL, 10 bytes
    std::string section(mimePrefix, sizeof mimePrefix);
    section.append(gif.bytes(), static_cast<std::size_t>(gif.size()));
    return section;
}

const GS::Guid& TextureIdOf(const veltrano::models::MetaFile& meta) {
    if (!meta.TextureId.value.has_value() || meta.TextureId.value->IsNull())
        throw GS::GeneralException("the texture's metadata has no TextureId", APIERR_GENERAL);
    return *meta.TextureId.value;
}

} // namespace

GS::UniString BuildTextureDisplayName(const veltrano::models::MetaFile& meta) {
    const auto& joint = meta.Joint.value;
    if (!joint.has_value() || !joint->BedSize.value.has_value() || !joint->PerpendSize.value.has_value())
        throw GS::GeneralException("the texture's metadata has no joint sizes", APIERR_GENERAL);
    GS::UniString text;
    if (meta.PatternType.value.has_value())
        text = NamePiece(*meta.PatternType.value);
    text += " - ";
    if (!meta.ArticleMix.items.IsEmpty() && meta.ArticleMix.items[0].FormatName.value.has_value())
        text += NamePiece(*meta.ArticleMix.items[0].FormatName.value);
    text += " - ";
    text += Centimetres(*joint->BedSize.value);
    text += "-";
    text += Centimetres(*joint->PerpendSize.value);
    return text;
}

GS::UniString LibPartUnIdToString(const GS::UnID& id) {
    return "{" + id.mainGuid.ToUniString() + "}-{" + id.revGuid.ToUniString() + "}";
}

TextureImporter::PartContent TextureImporter::PrepareLibraryPart(const GS::UniString& name,
                                                                 const veltrano::models::MetaFile& meta,
                                                                 const IO::Folder& extracted) {
    TextureIdOf(meta);
    const GS::UniString displayName = BuildTextureDisplayName(meta);

    MaterialDefinition material;
    material.FillFromTexture(meta, displayName, name);

    std::optional<FillDefinition> fill;
    if (const auto hatch = meta.Files.FindFirst(IsVectorHatch)) {
        // A hatch the package announces but does not deliver would leave the material's fill undefined.
        const std::optional<IO::Location> hatchFile = PackageFileLocation(hatch.get(), extracted);
        if (!hatchFile.has_value() || IO::File(*hatchFile, IO::File::Fail).GetStatus() != NoError)
            throw GS::GeneralException("the texture's hatch file is missing", APIERR_GENERAL);
        fill.emplace(ReadFileToString(*hatchFile, GS::CC_UTF8), displayName);
    }
    std::string masterScript = MakeMasterScript(material, fill);
    // A part without its preview is no whole part: the preview is made before anything goes into the
    // library, and a picture the host cannot convert fails the import.
    std::string preview;
    const std::unique_ptr<veltrano::models::File> albedo = meta.Files.FindFirst(IsAlbedoTexture);
    const std::optional<IO::Location> albedoFile = PackageFileLocation(albedo.get(), extracted);
    if (!albedoFile.has_value())
        throw GS::GeneralException("the texture has no albedo image to make its preview picture of",
                                   APIERR_GENERAL);
    try {
        preview = MakePreviewSection(*albedoFile, "image/jpeg");
    } catch (const std::exception& error) {
        throw GS::GeneralException(
            GS::UniString("the preview picture cannot be made of the albedo image \"") +
                *albedo->Filename.value + "\": " + GS::UniString(error.what(), GS::CC_UTF8),
            APIERR_GENERAL);
    }
    // The validation and the surface check read the section back no further than a package's metadata
    // file may go: a part whose metadata they would refuse is no texture they could keep, so it is not
    // begun.
    std::string metadata = zorvane::json::ToJsonBytes(meta, true);
    if (metadata.size() > veltrano::models::MaxMetadataBytes)
        throw GS::GeneralException("the texture's metadata is larger than the metadata may be",
                                   APIERR_GENERAL);
    return PartContent{std::move(masterScript), std::move(metadata), std::move(preview)};
}

int TextureImporter::WriteLibraryPart(const GS::UniString& folderPath, GS::UniString name,
                                      const veltrano::models::MetaFile& meta, const IO::Folder& extracted) {
    const PartContent content = PrepareLibraryPart(name, meta, extracted);
    return WriteLibraryPart(folderPath, std::move(name), meta, extracted, content);
}

int TextureImporter::WriteLibraryPart(const GS::UniString& folderPath, GS::UniString name,
                                      const veltrano::models::MetaFile& meta,
                                      const IO::Folder& /*extracted: read into the content*/,
                                      const PartContent& content) {
    // The part's identity, keywords and image names all come from the TextureId.
    const GS::UniString g = TextureIdOf(meta).ToUniString();

    HostLibraryPart part{};
    part.typeId = HostLibraryPartType_Object;
    part.isTemplate = false;
    part.isPlaceable = true;
    const GS::UnID parent = BL::BuiltInLibraryMainGuidContainer::GetInstance().GetUnIDWithNullRevGuid(
        BL::BuiltInLibPartID{TextureParentBuiltInPart});
    CopyToField(part.parentUnId, LibPartUnIdToString(parent).ToCStr(GS::CC_System));
    CopyDocumentName(part.documentName, name);

    IO::Location folder;
    if (const int err = GetEmbeddedLibraryRoot(&folder); err != NoError)
        throw GS::GeneralException("the project has no embedded library to write the texture into", err);
    if (const int err = MakeLibraryFolders(folderPath, &folder); err != NoError)
        throw GS::GeneralException("the texture's library folder cannot be made", err);
    part.location = &folder;
    CopyToField(part.ownUnId, ("{" + g + "}-{" + g + "}").ToCStr(GS::CC_System));
    part.ownerId = ReadAddOnIdentity().developerId;

    // Importing a texture again replaces its part; nothing else may be overwritten.
    HostLibraryPartAllowOverwrite(true);
    const GSErrCode begun = HostLibraryPartBeginWrite(&part);
    HostLibraryPartAllowOverwrite(false);
    if (begun != NoError)
        throw GS::GeneralException("the host did not begin the texture's library part", begun);

    // A part that lacks any of its sections is not saved: the import fails before the finish call.
    const std::string keywords = g.ToCStr(GS::CC_System);
    const struct {
        GSType type;
        const char* what;
        std::string_view bytes;
    } sections[] = {
        {CommentSection, "comment", LibraryPartComment},
        {KeywordsSection, "keywords", keywords},
        {CopyrightSection, "copyright", LibraryPartCopyright},
        {MasterScriptSection, "master script", content.masterScript},
        {PreviewSection, "preview picture", content.preview},
        {TextureMetadataSection, "metadata", content.metadata},
    };
    for (const auto& section : sections)
        if (const GSErrCode err = WriteSection(section.type, section.bytes.data(), section.bytes.size());
            err != NoError)
            throw GS::GeneralException(GS::UniString("the host did not take the texture's ") + section.what +
                                           "; the part is not saved",
                                       err);

    PausePoint("import: part being written");
    const GSErrCode saved = HostLibraryPartFinishWrite(&part);
    // The host puts a location of the saved part into the record, which is ours to delete; the folder
    // location put there before belongs to this function.
    if (part.location != &folder)
        delete part.location;
    part.location = nullptr;
    if (saved != NoError)
        throw GS::GeneralException("the host did not save the texture's library part", saved);
    return NoError;
}

int TextureImporter::AttachPreviewPicture(const IO::Location& image, const GS::UniString& sourceMime) {
    try {
        const std::string section = MakePreviewSection(image, sourceMime);
        if (WriteSection(PreviewSection, section.data(), section.size()) != NoError)
            throw GS::GeneralException("the host did not take the preview picture", APIERR_GENERAL);
        return NoError;
    } catch (...) {
        HostReportMessage("Error while attaching preview picture!", true);
        return APIERR_MEMFULL;
    }
}

} // namespace veltrano::services
