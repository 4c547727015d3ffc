#include "import/TexturePackageFiles.hpp"

#include "import/LibraryFolders.hpp"
#include "import/TextureImporter.hpp"

#include "json/JsonFunctions.hpp"

#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"

#include <cstdio>

namespace veltrano::services {

std::optional<veltrano::models::MetaFile> FindMetaFile(const IO::Folder& extracted) {
    std::optional<veltrano::models::MetaFile> result;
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
        result = zorvane::json::ReadJsonFile<veltrano::models::MetaFile>(location, GS::CC_UTF8);
    });
    if (oversized)
        throw GS::GeneralException("the texture package's metadata file \"" + *oversized +
                                       "\" is larger than the metadata may be, or cannot be read",
                                   APIERR_GENERAL);
    return result;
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
