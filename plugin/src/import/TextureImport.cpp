#include "import/TextureImporter.hpp"

#include "import/TexturePackageFiles.hpp"
#include "import/ZipExtraction.hpp"

#include "controllers/PaletteController.hpp"
#include "models/BrowserModels.hpp"
#include "network/HttpsRequest.hpp"
#include "services/FileLocation.hpp"
#include "services/MessageStore.hpp"

#include "GSRoot/Exceptions.hpp"
#include "InputOutput/URI.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace veltrano::services {

namespace {

using veltrano::models::MetaFile;

// The kind of message the import posts; the message page tells it from other messages by this.
constexpr const char* importMessageType = "TEXTURE_DOWNLOAD";
// The unpacking's progress lines count against this total, whatever the package holds.
constexpr Int32 progressTotal = 2;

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
// (ProductType + "_" + TextureId), every piece used as the metadata has it. The package comes from outside,
// so every value these are made of is tested first: a metadata without one of them ends the import rather
// than reading what is not there.
PartPlace BuildPartPlace(const MetaFile& meta) {
    if (!meta.ProductType.value.has_value())
        MissingFromMetadata("ProductType");
    if (!meta.TextureId.value.has_value())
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

    // Only the first two colours name the folder; further articles are left out.
    GS::UniString path = *first.ColorName.value;
    if (articles.GetSize() > 1)
        path += "-" + *articles[1].ColorName.value;
    path += "/";
    if (meta.PatternType.value.has_value())
        path += *meta.PatternType.value + " - ";
    path += *first.FormatName.value;
    path += "/";
    path += *joint->Name.value + " " + Centimetres(*joint->BedSize.value) + "-" +
            Centimetres(*joint->PerpendSize.value);

    return PartPlace{path, *meta.ProductType.value + "_" + meta.TextureId.value->ToUniString()};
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

// The whole road from the address to the message. false when the download did not answer 200; every other
// way out is an exception.
bool DownloadAndImport(const GS::UniString& url) {
    const IO::URI::URI address(url);
    const std::string host = address.GetHost().ToCStr(GS::CC_System);
    const std::string target = address.GetPathAndQuery().ToCStr(GS::CC_System);
    // Whatever scheme and port the address names, the package comes over TLS from port 443.
    const HttpsRequest request(host, target, "443", 11);

    const IO::Location package = MakeTempFileLocation("zip", false);
    const std::string packagePath = package.ToDisplayText().ToCStr(GS::CC_System);
    if (request.Download(packagePath, DownloadText::FileOnly).status != 200)
        return false;

    const IO::Location unpacked = MakeTempFolder(false);
    const std::string unpackedPath = unpacked.ToDisplayText().ToCStr(GS::CC_System);
    Int32 total = progressTotal;
    // A package that unpacks only in part is not judged here: what is missing shows in the steps below.
    ExtractZipArchive(packagePath.c_str(), unpackedPath.c_str(), onZipEntryExtracted, &total);

    const IO::Folder folder(unpacked);
    std::optional<MetaFile> found = FindMetaFile(folder);
    if (!found.has_value())
        throw GS::GeneralException("the texture package holds no metadata", APIERR_GENERAL);
    const MetaFile meta = PrepareTextureFiles(folder, *found);
    // Tested before anything goes into the library, so that a package the import cannot name leaves no
    // images behind there.
    const PartPlace place = BuildPartPlace(meta);

    GS::Array<std::shared_ptr<IO::File>> images;
    folder.Enumerate(CollectJpegFiles(images, folder));
    TextureImporter::CopyImagesToLibrary("veltrano/rawimages", images, true);

    TextureImporter writer;
    writer.WriteLibraryPart(place.folderPath, place.name, meta, folder);

    TellUser(ImportMessage(*meta.ProductType.value, false));
    return true;
}

} // namespace

bool TextureImporter::ImportFromUrl(const GS::UniString& url) {
    try {
        return DownloadAndImport(url);
    } catch (...) {
        // Reported below, the same way whatever was thrown.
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
