#pragma once

#include "import/FileTypePredicates.hpp"
#include "models/MetaFile.hpp"

#include "GSRoot/Array.hpp"
#include "InputOutput/File.hpp"
#include "InputOutput/Folder.hpp"

#include <memory>
#include <optional>

// What the texture import does with an unpacked package before the library part is written: find its
// metadata, give the texture images names made of the texture's identity, and pick out the JPEG images.
namespace veltrano::services {

// How large a package's metadata file may be.
constexpr UInt64 MaxMetadataFileBytes = veltrano::models::MaxMetadataBytes;

// The metadata of the unpacked package: the top-level file whose extension is exactly "json", read as UTF-8.
// With several, the one enumerated last (the last by name) wins, and only that one is read; empty when
// there is none. Throws GS::GeneralException, without reading any, when one of them is larger than
// MaxMetadataFileBytes or its size cannot be read; and, naming the file and the reason, when the one read
// cannot be read, is no JSON text (see zorvane::json::MalformedReason: a byte-order mark included) or no
// JSON object, or is refused for what reading it whole would cost (see zorvane::json::MaxDocumentCost) or
// its nesting depth.
std::optional<veltrano::models::MetaFile> FindMetaFile(const IO::Folder& extracted);

// Renames every texture image of the package (a File whose Type's last word is "texture", in any case) to
// TextureId + "_" + the Type's first word + "." + the old extension, inside the unpacked folder, and gives
// the File its new Filename when the rename succeeded. Updates `meta` in place and returns it: metadata may
// hold tens of thousands of models, which are not worth copying.
//
// Files without a Filename, or whose Type has no first word, keep their names, as do all of them when the
// metadata has no TextureId. A Filename or new name that is not a plain name of the folder (a separator, "."
// or "..") renames nothing.
veltrano::models::MetaFile& PrepareTextureFiles(const IO::Folder& extracted,
                                                veltrano::models::MetaFile& meta);

// Checks, before anything of the package goes into the library, that every texture image the metadata
// names (a File whose Type's last word is "texture") is there, under its Filename at the folder's top level,
// with an extension that CollectJpegFiles takes ("jpg" or "jpeg"), as a JPEG picture from its start marker
// to its end marker that a decoder reads as its segments say, whose frame header claims at most
// MaxImageSide pixels a side, which comes in at most MaxJpegScans scans and decodes within
// MaxJpegDecodingBytes, the first albedo image's file counted too since its preview is decoded from
// memory (see JpegProblem); and that every other file
// CollectJpegFiles takes, which goes into the library as well, is such a picture too. Throws
// GS::GeneralException naming the first image that is not, and why.
void CheckTextureImages(const IO::Folder& extracted, const veltrano::models::MetaFile& meta);

// The per-entry function for IO::Folder::Enumerate of the unpacked folder: collects the top-level files
// whose extension is exactly "jpg" or "jpeg".
class CollectJpegFiles {
public:
    CollectJpegFiles(GS::Array<std::shared_ptr<IO::File>>& files, const IO::Folder& folder);
    void operator()(const IO::Name& name, bool isFolder) const;

private:
    GS::Array<std::shared_ptr<IO::File>>& files_;
    const IO::Folder& folder_;
};

// How far the unpacking of one archive has come: the files written so far, and how many it writes in all.
struct ExtractionProgress {
    Int32 written = 0;
    Int32 total = 0;
};

// The unpacking's progress line for each written entry: "Extracted: <path> (<n> of <total>)" on the
// standard output, where n counts the files of this archive written so far and total is the number of
// files it holds; `progress` points to the archive's ExtractionProgress. Returns 0 to go on.
int onZipEntryExtracted(const char* path, void* progress);

} // namespace veltrano::services
