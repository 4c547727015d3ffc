/*
 * Finds the embedded library's root and makes folders below it: LibraryFolderName turns free text
 * into one folder name, while MakeLibraryFolders checks every path piece, then appends and creates
 * them level by level in the caller's location.
 */
#include "import/LibraryFolders.hpp"

#include "HostInterface/HostOperations.hpp"

#include "InputOutput/Folder.hpp"

namespace veltrano::services {

int GetEmbeddedLibraryRoot(IO::Location* root) {
    GS::Array<API_LibraryInfo> libraries;
    Int32 embeddedIndex = -1;
    if (const GSErrCode err = HostLibraries(&libraries, &embeddedIndex); err != NoError)
        return err;
    // A negative index means the host listed no embedded library; the size check also guards the
    // array access.
    if (embeddedIndex < 0 || static_cast<USize>(embeddedIndex) >= libraries.GetSize())
        return HostErr_NotFound;
    *root = libraries[static_cast<USize>(embeddedIndex)].location;
    return NoError;
}

GS::UniString LibraryFolderName(const GS::UniString& text) {
    std::u32string name;
    USize bytes = 0;
    for (char32_t ch : text.Chars()) {
        if (ch == U'/' || ch == U'\\' || ch < 0x20 || ch == 0x7F)
            ch = U'_';
        // Each character's UTF-8 length is counted alone, so the cut falls on whole characters:
        // with 119 bytes used, a two-byte "é" does not fit and the loop stops.
        const USize length = GS::UniChar::GetANSILength(GS::UniString(std::u32string(1, ch)), GS::CC_UTF8);
        if (bytes + length > MaxLibraryFolderNameBytes)
            break;
        bytes += length;
        name += ch;
    }
    if (name.empty() || name == U"." || name == U"..")
        return "_";
    return GS::UniString(std::move(name));
}

int MakeLibraryFolders(const GS::UniString& relativePath, IO::Location* location) {
    if (relativePath.IsEmpty())
        return NoError;
    GS::Array<GS::UniString> pieces;
    // Splitting "/a//b/" yields empty pieces, which are skipped, leaving "a" and "b".
    for (const GS::UniString& piece : relativePath.Split("/")) {
        if (piece.IsEmpty())
            continue;
        // A piece is one folder name; anything else would put the folder somewhere else.
        if (!IO::IsPlainName(IO::Name(piece)))
            return HostErr_BadParameter;
        pieces.Push(piece);
    }
    GSErrCode last = NoError;
    // Each piece is appended before its folder is made, so every level is created inside the
    // previous one.
    for (const GS::UniString& piece : pieces) {
        location->AppendToLocal(IO::Name(piece));
        last = HostLibraryMakeFolder(location);
    }
    return last;
}

} // namespace veltrano::services
