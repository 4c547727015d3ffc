#pragma once

#include "models/MetaFile.hpp"

#include "GSRoot/Array.hpp"
#include "GSRoot/UniString.hpp"
#include "InputOutput/File.hpp"
#include "InputOutput/Folder.hpp"

#include <memory>
#include <string>

namespace veltrano::services {

// The texture import: from a package's download address to a library part of the open project. Its
// operations are spread over files by what they work on (the package's files, the library part, the import
// itself); the class holds no data.
class TextureImporter {
public:
    // Imports the texture whose package the address names: downloads it (always over TLS to port 443 of
    // the address's host, with its path and query), unpacks it into a new temporary folder, names and
    // copies its images into "veltrano/rawimages", writes the library part into the folder named after the
    // texture's colours, format and joint, posts the outcome (the texture's ProductType, as far as the part's
    // name keeps it: NamePiece) to the message store and shows the message window, which returns once the
    // user has closed it.
    //
    // Whatever goes wrong (a download that does not end with status 200: an error status, a redirect, a
    // connection cut or refused, a server that is no TLS server, a full disk, fewer than 1 KiB within 30 s,
    // a body beyond the unpacking's size cap; a package that does not unpack whole: an unsafe entry, a cap
    // passed, damage; a package without metadata, with an oversized one or one refused for what reading it
    // whole would cost, or without a value the folder path and the part name are made of, a null TextureId
    // among them; a texture image that is missing, no "jpg" or "jpeg" file, cut short, damaged or claiming
    // more than 16,384 pixels a side; a preview the host cannot make of the albedo image; a colour, hatch or
    // script that cannot be made; a part the host does not save; any exception) posts "Failed", writes the
    // step and the reason to the host's debug output and shows the message window; the import then returns
    // false. Everything the package's content decides is checked before its images are copied, so a package
    // that fails on its content adds nothing to the library. Texts that cannot be folder names as they are
    // (separators, "..", control characters, over-long) are made folder names rather than failing. No
    // exception leaves this function, since its callers are host callbacks. The downloaded package, the
    // unpacked folder and the script's temporary file are removed when the import ends, whatever the outcome.
    static bool ImportFromUrl(const GS::UniString& url);

    // Copies the files into the folder of the embedded library named by the "/"-separated relative path,
    // making its folders one level at a time, and replaces files of the same name when `overwrite` is set.
    // Answers the host's error code of the last folder level when that is not 0, otherwise that of the
    // copy; an error as well when the project has no embedded library or a folder name would leave it.
    static int CopyImagesToLibrary(const GS::UniString& relativePath,
                                   const GS::Array<std::shared_ptr<IO::File>>& files, bool overwrite);

    // Writes the texture's library part into the folder of the embedded library named by the "/"-separated
    // `folderPath` (the root when it is empty), under the document name `name` (cut to 255 UTF-16 units),
    // and saves it: comment, keywords, copyright, the master script with the hatch's fill, the preview made
    // from the albedo image, and `meta` as JSON. `extracted` is the unpacked package that holds the hatch
    // and albedo files named by the Files of `meta`; `meta` is the metadata after the images were renamed.
    //
    // Returns 0 once the part is saved. Whatever keeps the part from being saved whole raises an exception,
    // so that the import reports the failure instead of a texture the library does not hold: a metadata
    // without TextureId, Joint or sizes, or whose JSON text would be larger than MaxMetadataBytes (then
    // before the part is begun); a hatch File without a plain Filename or whose file is missing; no
    // embedded library; a folder that cannot be made; the host refusing to begin the part, to take the
    // metadata section or to save the part; the master script's temporary file failing; an invalid colour
    // or hatch line; an albedo image the host cannot make the preview of (or none). The content's failures
    // come before the host is asked to begin the part; a part already begun by the host is left unfinished.
    int WriteLibraryPart(const GS::UniString& folderPath, GS::UniString name,
                         const veltrano::models::MetaFile& meta, const IO::Folder& extracted);

    // What the library part is made of that comes from the package alone: the master script's bytes, with
    // the material and the fill from the hatch, the metadata section's JSON text, and the preview section's
    // bytes made of the albedo image by the host's conversion.
    struct PartContent {
        std::string masterScript;
        std::string metadata;
        std::string preview;
    };
    // Makes the part's content from the metadata and the unpacked package, asking nothing of the host, so
    // that the import can refuse a package whose content is unusable before anything of it goes into the
    // library. Throws for the content's failures that WriteLibraryPart names (no TextureId or joint sizes,
    // a hatch that is missing or does not read, an invalid colour, a script line longer than GDL takes, the
    // script's temporary file failing, metadata longer than a metadata file may be, no albedo image or one
    // whose preview the host does not make).
    static PartContent PrepareLibraryPart(const GS::UniString& name, const veltrano::models::MetaFile& meta,
                                          const IO::Folder& extracted);
    // WriteLibraryPart with the content made beforehand; the part itself is written as above.
    int WriteLibraryPart(const GS::UniString& folderPath, GS::UniString name,
                         const veltrano::models::MetaFile& meta, const IO::Folder& extracted,
                         const PartContent& content);

    // Converts the picture to a GIF through the host and writes it as the preview section of the part being
    // written: "image/gif", one NUL byte, the GIF's bytes. On any failure (picture missing, unreadable or
    // refused by the conversion) it writes no section, shows "Error while attaching preview picture!" in
    // the report window as an alert, and returns -108; 0 otherwise.
    int AttachPreviewPicture(const IO::Location& image, const GS::UniString& sourceMime);
};

} // namespace veltrano::services
