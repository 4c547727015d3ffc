#include "import/TexturePackageFiles.hpp"

#include "import/FileTypePredicates.hpp"
#include "import/JpegCheck.hpp"
#include "import/LibraryFolders.hpp"
#include "import/TextureImporter.hpp"

#include "services/FileLocation.hpp"
#include "json/JsonFunctions.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace veltrano::services {

std::optional<veltrano::models::MetaFile> FindMetaFile(const IO::Folder& extracted) {
    // The last "json" file wins whatever the others hold, so only the last is read: a package of many
    // copies of a large document costs what one costs.
    std::optional<IO::Name> last;
    std::optional<GS::UniString> oversized;
    extracted.Enumerate([&](const IO::Name& name, bool isFolder) {
        if (isFolder || oversized || !name.GetExtension().IsEqual(GS::UniString("json"), GS::CaseSensitive))
            return;
        IO::Location location = extracted.GetLocation();
        location.AppendToLocal(name);
        // The size is known before a byte is read: an oversized document is refused, not parsed.
        UInt64 length = 0;
        if (IO::File(location, IO::File::Fail).GetDataLength(&length) != NoError ||
            length > MaxMetadataFileBytes) {
            oversized = name.ToString();
            return;
        }
        last = name;
    });
    if (oversized)
        throw GS::GeneralException("the texture package's metadata file \"" + *oversized +
                                       "\" is larger than the metadata may be, or cannot be read",
                                   APIERR_GENERAL);
    if (!last)
        return std::nullopt;

    IO::Location location = extracted.GetLocation();
    location.AppendToLocal(*last);
    const GS::UniString file = "the texture package's metadata file \"" + last->ToString() + "\"";
    // The bytes are read once: the reason for a text that is refused is found in the bytes that were parsed.
    GSHandle handle = ReadFileToHandle(location);
    UInt64 length = 0;
    if (handle == nullptr && (IO::File(location, IO::File::Fail).GetDataLength(&length) != NoError || length != 0))
        throw GS::GeneralException(file + " cannot be read", APIERR_GENERAL);
    const char* const bytes = handle == nullptr ? "" : *handle;
    const auto size = handle == nullptr ? std::size_t{0} : static_cast<std::size_t>(BMGetHandleSize(handle));
    rapidjson::Document document;
    const zorvane::json::ParseOutcome outcome =
        zorvane::json::detail::Parse(document, bytes, size, zorvane::json::ElementCost<veltrano::models::MetaFile>);
    // Metadata that is no JSON text is told for what it is, not as metadata that lacks a value. The maker's
    // service writes it without a byte-order mark, as the library part keeps it: a mark is no JSON.
    std::optional<std::string> reason;
    if (outcome == zorvane::json::ParseOutcome::Malformed)
        reason = zorvane::json::MalformedReason(bytes, size, 0, "the metadata");
    BMKillHandle(&handle);
    // A document that is not read whole must not pass for one that was: the part would lack what it cut.
    if (outcome == zorvane::json::ParseOutcome::TooCostly || outcome == zorvane::json::ParseOutcome::TooDeep)
        throw GS::GeneralException(file + " is refused: " + zorvane::json::ParseOutcomeText(outcome),
                                   APIERR_GENERAL);
    if (outcome == zorvane::json::ParseOutcome::Malformed)
        throw GS::GeneralException(
            file + (reason ? " is not a JSON text: " + GS::UniString(reason->c_str(), GS::CC_UTF8)
                           : GS::UniString(" holds no JSON text")),
            APIERR_GENERAL);
    if (!document.IsObject())
        throw GS::GeneralException(file + " holds no JSON object", APIERR_GENERAL);
    veltrano::models::MetaFile meta;
    meta.FromJson(document);
    return meta;
}

veltrano::models::MetaFile& PrepareTextureFiles(const IO::Folder& extracted,
                                                veltrano::models::MetaFile& meta) {
    const std::optional<GS::Guid>& textureId = meta.TextureId.value;
    for (veltrano::models::File& file : meta.Files.items) {
        if (!file.Type.value.has_value() || !textureId.has_value())
            continue;
        const GS::Array<GS::UniString> words = file.Type.value->Split(" ");
        if (words.IsEmpty() || !words.GetLast().IsEqual(GS::UniString("texture"), GS::CaseInsensitive))
            continue;
        // The name needs a first word and the old name; a File without them is left as it is.
        const GS::UniString& firstWord = words.GetFirst();
        if (firstWord.IsEmpty() || !file.Filename.value.has_value() || file.Filename.value->IsEmpty())
            continue;
        const IO::Name oldName(*file.Filename.value);
        const IO::Name newName(textureId->ToUniString() + "_" + firstWord + "." + oldName.GetExtension());
        // Both names must stay inside the unpacked folder: the metadata comes from the package.
        if (!IO::IsPlainName(oldName) || !IO::IsPlainName(newName))
            continue;
        if (extracted.Rename(oldName, newName, true) == NoError)
            file.Filename.Set(newName.ToString());
    }
    return meta;
}

namespace {

// Whether the File is one of the texture's images: its Type's last word is "texture".
bool IsTextureImage(const veltrano::models::File& file) {
    if (!file.Type.value.has_value())
        return false;
    const GS::Array<GS::UniString> words = file.Type.value->Split(" ");
    return !words.IsEmpty() && words.GetLast().IsEqual(GS::UniString("texture"), GS::CaseInsensitive);
}

// The extensions of the files that CollectJpegFiles takes.
bool IsCollectedExtension(const GS::UniString& extension) {
    return extension.IsEqual(GS::UniString("jpg"), GS::CaseSensitive) ||
           extension.IsEqual(GS::UniString("jpeg"), GS::CaseSensitive);
}

[[noreturn]] void RefuseImage(const GS::UniString& name, const std::string& reason) {
    throw GS::GeneralException(
        "the texture's image \"" + name + "\" " + GS::UniString(reason.c_str(), GS::CC_UTF8), APIERR_GENERAL);
}

// Throws, naming the image, unless the file is a JPEG picture the import takes; `readIntoMemory` for the
// picture that is read whole into memory to be decoded (see JpegProblem).
void CheckJpeg(const IO::Location& location, const GS::UniString& filename, bool readIntoMemory = false) {
    UInt64 size = 0;
    std::ifstream in(location.ToDisplayText().ToCStr(GS::CC_System), std::ios::binary);
    if (!in || IO::File(location, IO::File::Fail).GetDataLength(&size) != NoError)
        RefuseImage(filename, "cannot be read");
    // Read in pieces, never whole: images may be tens of megabytes.
    const std::optional<std::string> problem = JpegProblem(
        size,
        [&in](std::uint64_t offset, unsigned char* into, std::size_t count) {
            in.clear();
            in.seekg(static_cast<std::streamoff>(offset));
            in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
            return in.gcount() == static_cast<std::streamsize>(count);
        },
        readIntoMemory);
    if (problem)
        RefuseImage(filename, "is refused: " + *problem);
}

} // namespace

void CheckTextureImages(const IO::Folder& extracted, const veltrano::models::MetaFile& meta) {
    // The first albedo image is the one the preview is made of: read whole into memory and decoded.
    bool albedoSeen = false;
    for (const veltrano::models::File& file : meta.Files.items) {
        const bool preview = !albedoSeen && IsAlbedoTexture(&file);
        albedoSeen = albedoSeen || preview;
        if (!IsTextureImage(file))
            continue;
        if (!file.Filename.value.has_value() || file.Filename.value->IsEmpty())
            throw GS::GeneralException("the texture's " + *file.Type.value + " has no file name",
                                       APIERR_GENERAL);
        const GS::UniString& filename = *file.Filename.value;
        const IO::Name name(filename);
        if (!IO::IsPlainName(name))
            RefuseImage(filename, "is no file of the package's top level");
        if (!IsCollectedExtension(name.GetExtension()))
            RefuseImage(filename, "is no JPEG file (only \"jpg\" and \"jpeg\" files are taken)");
        IO::Location location = extracted.GetLocation();
        location.AppendToLocal(name);
        IO::FileSystem::Type type = IO::FileSystem::Nothing;
        if (IO::fileSystem.GetType(location, &type) != NoError || type != IO::FileSystem::File)
            RefuseImage(filename, "is missing from the package");
        CheckJpeg(location, filename, preview);
    }
    // Every file the import copies goes into the library, also one the metadata does not name.
    GS::Array<std::shared_ptr<IO::File>> collected;
    extracted.Enumerate(CollectJpegFiles(collected, extracted));
    for (const auto& file : collected)
        CheckJpeg(file->GetLocation(), file->GetLocation().GetLastLocalName().ToString());
}

CollectJpegFiles::CollectJpegFiles(GS::Array<std::shared_ptr<IO::File>>& files, const IO::Folder& folder)
    : files_(files), folder_(folder) {}

void CollectJpegFiles::operator()(const IO::Name& name, bool isFolder) const {
    if (isFolder)
        return;
    const GS::UniString extension = name.GetExtension();
    if (extension.IsEqual(GS::UniString("jpeg"), GS::CaseSensitive))
        files_.Push(std::make_shared<IO::File>(folder_, name));
    if (extension.IsEqual(GS::UniString("jpg"), GS::CaseSensitive))
        files_.Push(std::make_shared<IO::File>(folder_, name));
}

int onZipEntryExtracted(const char* path, void* progress) {
    ExtractionProgress none;
    ExtractionProgress& archive = progress != nullptr ? *static_cast<ExtractionProgress*>(progress) : none;
    ++archive.written;
    std::printf("Extracted: %s (%d of %d)\n", path != nullptr ? path : "", archive.written, archive.total);
    std::fflush(stdout);
    return 0;
}

int TextureImporter::CopyImagesToLibrary(const GS::UniString& relativePath,
                                         const GS::Array<std::shared_ptr<IO::File>>& files, bool overwrite) {
    IO::Location folder;
    if (const int err = GetEmbeddedLibraryRoot(&folder); err != NoError)
        return err;
    if (const int err = MakeLibraryFolders(relativePath, &folder); err != NoError)
        return err;
    GS::Array<IO::Location> locations;
    for (const auto& file : files)
        if (file != nullptr)
            locations.Push(file->GetLocation());
    return HostLibraryAddFiles(&folder, &locations, &overwrite);
}

} // namespace veltrano::services
