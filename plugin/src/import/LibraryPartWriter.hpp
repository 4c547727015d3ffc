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

// The name of the texture's fill, to which its material refers: PatternType, " - ", the first article's
// FormatName, " - ", then the joint's bed and perpend sizes in centimetres with two decimals, joined by "-"
// ("Half bond - 210x50 - 12.00-10.00"). A missing PatternType or article leaves its piece empty; the
// separators stay. Throws GS::GeneralException when the metadata has no Joint with both sizes.
GS::UniString BuildTextureDisplayName(const veltrano::models::MetaFile& meta);

// "{" + main GUID + "}-{" + revision GUID + "}", each GUID in its usual text form.
GS::UniString LibPartUnIdToString(const GS::UnID& id);

} // namespace veltrano::services
