#include "import/TextureImporter.hpp"

#include "import/LibraryFolders.hpp"
#include "import/LibraryPartWriter.hpp"
#include "import/PackageDownloadLimits.hpp"
#include "import/TexturePackageFiles.hpp"
#include "import/ZipExtraction.hpp"

#include "controllers/PaletteController.hpp"
#include "models/BrowserModels.hpp"
#include "network/HttpsRequest.hpp"
#include "services/FileLocation.hpp"
#include "services/MessageStore.hpp"
#include "services/PausePoint.hpp"

#include "GSRoot/DebugPrint.hpp"
#include "GSRoot/Exceptions.hpp"
#include "HostInterface/HostOperations.hpp"
#include "InputOutput/FileSystem.hpp"
#include "InputOutput/URI.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veltrano::services {

namespace {

using veltrano::models::MetaFile;

// The kind of message the import posts; the message page tells it from other messages by this.
constexpr const char* importMessageType = "TEXTURE_DOWNLOAD";

// Where the library part goes and what it is called.
struct PartPlace {
    GS::UniString folderPath;
    GS::UniString name;
};

[[noreturn]] void MissingFromMetadata(const char* what) {
    throw GS::GeneralException(GS::UniString("the texture's metadata has no ") + what, APIERR_GENERAL);
}

// A length in metres as centimetres with two decimals ("12.00" for 0.12).
GS::UniString Centimetres(double metres) {
    const double centimetres = metres * 100;
    const int length = std::snprintf(nullptr, 0, "%.2f", centimetres);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.2f", centimetres);
    return GS::UniString(text);
}

// The folder path of three levels (colours; pattern and format; joint name and sizes) and the part's name
// (ProductType + "_" + TextureId), each text taken as its NamePiece. The package comes from outside, so
// every value these are made of is tested first: a metadata without one of them ends the import rather than
// reading what is not there. A TextureId that is no GUID reads as the null GUID, which would name every such
// texture alike; it counts as missing. Each level is made a folder name the file system takes
// (LibraryFolderName), so that odd but legal texts import instead of failing once the images are in the
// library.
PartPlace BuildPartPlace(const MetaFile& meta) {
    if (!meta.ProductType.value.has_value())
        MissingFromMetadata("ProductType");
    if (!meta.TextureId.value.has_value() || meta.TextureId.value->IsNull())
        MissingFromMetadata("TextureId");
    const auto& articles = meta.ArticleMix.items;
    if (articles.IsEmpty())
        MissingFromMetadata("article");
    const auto& first = articles[0];
    if (!first.ColorName.value.has_value())
        MissingFromMetadata("ColorName of its first article");
    if (!first.FormatName.value.has_value())
        MissingFromMetadata("FormatName of its first article");
    if (articles.GetSize() > 1 && !articles[1].ColorName.value.has_value())
        MissingFromMetadata("ColorName of its second article");
    const auto& joint = meta.Joint.value;
    if (!joint.has_value())
        MissingFromMetadata("Joint");
    if (!joint->Name.value.has_value() || !joint->BedSize.value.has_value() ||
        !joint->PerpendSize.value.has_value())
        MissingFromMetadata("joint name and sizes");

    // Only the first two colours name the folder; further articles are left out. Each text goes in as its
    // NamePiece: the names are cut shorter still, and a text of megabytes is not copied whole to be cut.
    GS::UniString colours = NamePiece(*first.ColorName.value);
    if (articles.GetSize() > 1)
        colours += "-" + NamePiece(*articles[1].ColorName.value);
    GS::UniString format;
    if (meta.PatternType.value.has_value())
        format += NamePiece(*meta.PatternType.value) + " - ";
    format += NamePiece(*first.FormatName.value);
    const GS::UniString jointText = NamePiece(*joint->Name.value) + " " + Centimetres(*joint->BedSize.value) +
                                    "-" + Centimetres(*joint->PerpendSize.value);
    const GS::UniString path =
        LibraryFolderName(colours) + "/" + LibraryFolderName(format) + "/" + LibraryFolderName(jointText);

    return PartPlace{path, NamePiece(*meta.ProductType.value) + "_" + meta.TextureId.value->ToUniString()};
}

zorvane::models::Message ImportMessage(const GS::UniString& text, bool isError) {
    zorvane::models::Message message;
    message.message.Set(text);
    message.isError.Set(isError);
    message.msgType.Set(importMessageType);
    return message;
}

// Posts the message before the window opens, so that the window's page finds it when it loads. For a modal
// message window this returns once the user has closed it.
void TellUser(const zorvane::models::Message& message) {
    zorvane::services::MessageStore::getInstance()->post(message);
    zorvane::controllers::PaletteController::getInstance()->Show(
        zorvane::xdWebEngine::PaletteIdentifiers::Msg);
}

// The temporary files and folders of one import, removed when it ends, however it ends: a package may be
// hundreds of megabytes, and nothing reads them after the import.
class TemporaryEntries {
public:
    TemporaryEntries() = default;
    TemporaryEntries(const TemporaryEntries&) = delete;
    TemporaryEntries& operator=(const TemporaryEntries&) = delete;
    ~TemporaryEntries() {
        for (const IO::Location& entry : entries_)
            IO::fileSystem.Delete(entry);
    }

    IO::Location Add(const IO::Location& entry) {
        entries_.push_back(entry);
        return entry;
    }

private:
    std::vector<IO::Location> entries_;
};

// What an unpacking error means, for the debug output.
const char* ExtractionError(int error) {
    switch (error) {
    case ZipErr_CannotOpen:
        return "the package is no readable ZIP archive";
    case ZipErr_TooManyEntries:
        return "the package holds more entries than allowed";
    case ZipErr_TooLarge:
        return "the package unpacks to more data than allowed";
    case ZipErr_UnsafeEntry:
        return "the package holds an entry that would leave its folder";
    case ZipErr_CorruptEntry:
        return "an entry of the package is damaged";
    case ZipErr_CannotWrite:
        return "the unpacked package cannot be written";
    default:
        return "the package cannot be unpacked";
    }
}

// The reason of a failed import goes to the host's debug output: the user sees only "Failed".
void ReportFailure(const GS::UniString& url, const char* step, const char* reason) {
    DBPrintf("Texture import of %s failed while %s: %s\n", url.ToCStr(GS::CC_UTF8).c_str(), step, reason);
}

// Why a download that did not answer 200 failed: the answer's status, or what the client says when no
// answer came (a network step failed, or a limit of the download was passed).
GS::UniString DownloadFailure(const HttpsDownloadResult& result) {
    if (result.status > 0 || result.text.empty())
        return GS::UniString(("the answer's status is " + std::to_string(result.status)).c_str());
    return GS::UniString(result.text.c_str(), GS::CC_UTF8);
}

// The library folder of every texture's images.
const GS::UniString imageFolder("veltrano/rawimages");

// Copies of the images that a new import is about to replace in the library, kept in the import's own
// temporary folder so that a failed update can put them back.
struct PreviousImages {
    GS::Array<std::shared_ptr<IO::File>> copies;
    std::vector<std::filesystem::path> places; // where each copy's image stands in the library

    // True when an image in the library is no longer the one kept aside.
    bool AnyReplaced() const {
        for (USize i = 0; i < copies.GetSize(); ++i) {
            std::ifstream kept(copies[i]->GetLocation().ToPath(), std::ios::binary);
            std::ifstream now(places[i], std::ios::binary);
            if (!std::equal(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>(),
                            std::istreambuf_iterator<char>(now), std::istreambuf_iterator<char>()))
                return true;
        }
        return false;
    }
};

// The images already in the library under the names of `images` are copied aside, so that the texture's
// images can be put back as they were when the update fails after its images were copied.
PreviousImages KeepPreviousImages(const GS::Array<std::shared_ptr<IO::File>>& images) {
    PreviousImages previous;
    IO::Location library;
    if (GetEmbeddedLibraryRoot(&library) != NoError)
        return previous; // the copy fails on this in a moment, before anything changes
    for (const GS::UniString& piece : imageFolder.Split("/"))
        library.AppendToLocal(IO::Name(piece));
    std::optional<IO::Location> keep;
    for (const auto& image : images) {
        const IO::Name name = image->GetLocation().GetLastLocalName();
        IO::Location inLibrary = library;
        inLibrary.AppendToLocal(name);
        IO::FileSystem::Type type = IO::FileSystem::Nothing;
        if (IO::fileSystem.GetType(inLibrary, &type) != NoError || type != IO::FileSystem::File)
            continue;
        if (!keep.has_value())
            keep = MakeTempFolder(false);
        IO::Location copy = *keep;
        copy.AppendToLocal(name);
        std::error_code error;
        std::filesystem::copy_file(inLibrary.ToPath(), copy.ToPath(), error);
        if (error)
            throw GS::GeneralException(GS::UniString(("the library's image " + name.ToString().ToUtf8() +
                                                      " cannot be kept aside: " + error.message())
                                                         .c_str(),
                                                     GS::CC_UTF8),
                                       APIERR_GENERAL);
        previous.copies.Push(std::make_shared<IO::File>(copy));
        previous.places.push_back(inLibrary.ToPath());
    }
    return previous;
}

// The whole road from the address to the library part; every way out but success is an exception. `step`
// names the step under way, for the report of a failure; the temporary files are gone when this returns.
void DownloadAndImport(const GS::UniString& url, const char*& step, GS::UniString* productType) {
    step = "making the import's temporary folder";
    // Every temporary file of the import goes into a folder of the add-on's own, so that what a killed
    // import leaves is found and removed at the next start, and nothing else.
    const OwnTemporaryFolder ownFolder;
    TemporaryEntries temporary;
    step = "reading the download address";
    const IO::URI::URI address(url);
    const std::string host = address.GetHost().ToCStr(GS::CC_System);
    const std::string target = address.GetPathAndQuery().ToCStr(GS::CC_System);
    // Whatever scheme and port the address names, the package comes over TLS from port 443.
    const HttpsRequest request(host, target, "443", 11);

    step = "downloading the package";
    const IO::Location package = temporary.Add(MakeTempFileLocation("zip", false));
    const std::string packagePath = package.ToDisplayText().ToCStr(GS::CC_System);
    // A redirect, an error page or a cut connection is no package: like any other failure it ends the
    // import with "Failed". The download is bounded in pace and size, since it holds the host's main thread.
    if (const HttpsDownloadResult downloaded =
            request.Download(packagePath, DownloadText::FileOnly, PackageDownloadLimits());
        downloaded.status != 200)
        throw GS::GeneralException(DownloadFailure(downloaded), APIERR_GENERAL);
    PausePoint("import: package downloaded");

    step = "unpacking the package";
    const IO::Location unpacked = temporary.Add(MakeTempFolder(false));
    const std::string unpackedPath = unpacked.ToDisplayText().ToCStr(GS::CC_System);
    // The progress lines count this package's files against how many it holds.
    ExtractionProgress progress;
    progress.total = static_cast<Int32>(
        std::clamp<std::int64_t>(CountArchiveFiles(packagePath.c_str()), 0, MaxPackageEntries));
    // A maker's package never holds an unsafe entry and stays within the caps: a package that does not
    // unpack whole is refused whole, before anything of it is read.
    if (const int error =
            ExtractZipArchive(packagePath.c_str(), unpackedPath.c_str(), onZipEntryExtracted, &progress);
        error != 0)
        throw GS::GeneralException(GS::UniString(ExtractionError(error)), APIERR_GENERAL);
    PausePoint("import: package unpacked");

    step = "reading the metadata";
    const IO::Folder folder(unpacked);
    std::optional<MetaFile> found = FindMetaFile(folder);
    if (!found.has_value())
        throw GS::GeneralException("the texture package holds no metadata", APIERR_GENERAL);
    step = "naming the images";
    const MetaFile& meta = PrepareTextureFiles(folder, *found);
    step = "naming the library part";
    // Everything the package's content decides (the names, the colour, the hatch, the script) is made
    // before anything goes into the library: the host offers no way to take images out of it again, so a
    // package that cannot become a part must leave nothing behind there.
    const PartPlace place = BuildPartPlace(meta);
    step = "checking the images";
    CheckTextureImages(folder, meta);
    step = "making the library part's script";
    const TextureImporter::PartContent content =
        TextureImporter::PrepareLibraryPart(place.name, meta, folder);

    GS::Array<std::shared_ptr<IO::File>> images;
    folder.Enumerate(CollectJpegFiles(images, folder));
    step = "keeping the library's previous images aside";
    const PreviousImages previous = KeepPreviousImages(images);
    step = "copying the images into the library";
    // The host copies all of the images or none; an image that is not in the library is no "[ok]".
    if (const int error = TextureImporter::CopyImagesToLibrary(imageFolder, images, true); error != NoError) {
        std::string reason = "the host did not copy the images (error " + std::to_string(error) + ")";
        // A host that replaced some of the images before it failed would leave the texture half updated:
        // the images it replaced are put back.
        if (!previous.copies.IsEmpty() && previous.AnyReplaced())
            if (const int restored = TextureImporter::CopyImagesToLibrary(imageFolder, previous.copies, true);
                restored != NoError)
                reason +=
                    "; the previous images could not be put back (error " + std::to_string(restored) + ")";
        throw GS::GeneralException(GS::UniString(reason.c_str(), GS::CC_UTF8), error);
    }
    PausePoint("import: images copied");

    step = "writing the library part";
    try {
        TextureImporter writer;
        writer.WriteLibraryPart(place.folderPath, place.name, meta, folder, content);
    } catch (const std::exception& error) {
        // The part stands as it was (the host replaces it only once the new one is saved); its images
        // are put back as they were, so that the texture the user had still works.
        if (previous.copies.IsEmpty())
            throw;
        const int restored = TextureImporter::CopyImagesToLibrary(imageFolder, previous.copies, true);
        if (restored == NoError)
            throw;
        throw GS::GeneralException(
            GS::UniString((std::string(error.what()) + "; the previous images could not be put back (error " +
                           std::to_string(restored) + ")")
                              .c_str(),
                          GS::CC_UTF8),
            APIERR_GENERAL);
    }

    // The message names the product as the part's name does: a text of megabytes would be copied into the
    // message, the store and the page's answer whole.
    *productType = NamePiece(*meta.ProductType.value);
}

} // namespace

bool TextureImporter::ImportFromUrl(const GS::UniString& url) {
    const char* step = "starting";
    try {
        GS::UniString productType;
        DownloadAndImport(url, step, &productType);
        step = "telling the user";
        TellUser(ImportMessage(productType, false));
        return true;
    } catch (const std::exception& error) {
        ReportFailure(url, step, error.what());
    } catch (...) {
        ReportFailure(url, step, "an unknown exception");
    }
    try {
        TellUser(ImportMessage("Failed", true));
    } catch (...) {
        // The message window failing as well leaves nothing more to tell the user with; the failure is
        // the answer.
    }
    return false;
}

} // namespace veltrano::services
