#pragma once

#include "models/MetaFile.hpp"

#include "GSRoot/Guid.hpp"
#include "GSRoot/UniString.hpp"
#include "HostInterface/FourCharCode.hpp"

// The identity and the sections of the library parts that the texture import writes. The upkeep of imported
// textures finds the parts again by exactly these.
namespace veltrano::services {

// The sections of a texture's library part, in the order they are written.
inline constexpr GSType CommentSection = FourCharCode("CTXT");
inline constexpr GSType KeywordsSection = FourCharCode("KWRD");
inline constexpr GSType CopyrightSection = FourCharCode("CPYR");
inline constexpr GSType MasterScriptSection = FourCharCode("1DSC");
inline constexpr GSType PreviewSection = FourCharCode("GIFF");
inline constexpr GSType TextureMetadataSection = FourCharCode("VLT1");

inline constexpr const char* LibraryPartComment = "Library Part written by veltrano texture generator";
inline constexpr const char* LibraryPartCopyright = "(c) Veltrano";

// The host's built-in library part that is the parent of every texture part.
inline constexpr Int32 TextureParentBuiltInPart = 183;

// The most characters of one of the metadata's texts that any name made of it keeps: every name is cut
// where it is used (the part's document name after 255 UTF-16 units, a library folder's name after
// MaxLibraryFolderNameBytes, a name in the GDL script after MaxGdlNameBytes), so a text of megabytes is
// taken no further than this into a name, and the names come out as they would of the whole text.
inline constexpr USize MaxNamePieceCharacters = 255;

// The first MaxNamePieceCharacters characters of the text, or all of a shorter one.
inline GS::UniString NamePiece(const GS::UniString& text) {
    return text.GetLength() > MaxNamePieceCharacters ? text.GetPrefix(MaxNamePieceCharacters) : text;
}

// The name of the texture's fill, to which its material refers: PatternType, " - ", the first article's
// FormatName, " - ", then the joint's bed and perpend sizes in centimetres with two decimals, joined by "-"
// ("Half bond - 210x50 - 12.00-10.00"). A missing PatternType or article leaves its piece empty; the
// separators stay. PatternType and FormatName are taken as their NamePiece. Throws GS::GeneralException
// when the metadata has no Joint with both sizes.
GS::UniString BuildTextureDisplayName(const veltrano::models::MetaFile& meta);

// "{" + main GUID + "}-{" + revision GUID + "}", each GUID in its usual text form.
GS::UniString LibPartUnIdToString(const GS::UnID& id);

} // namespace veltrano::services
