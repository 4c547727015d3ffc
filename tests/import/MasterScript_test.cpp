/*
 * Checks that WriteMasterScript turns a MaterialDefinition into the exact text of a GDL master
 * script, and that WriteGdlParameter writes single name = value entries. FixtureMaterial builds
 * the material an import produces. ScriptOf writes a material to a memory channel, and most tests
 * compare that output with expectedScriptWithFill or look for lines inside it. ScriptedChannel
 * from the test support refuses the writes it is given by number and logs every attempt, which
 * lets the tests see how write results are reported. The last tests feed quoted, broken, oversized
 * and non-ASCII names and check that quoting, cutting and line length stay within what GDL
 * accepts.
 */
#include "import/MasterScript.hpp"

#include "import/GdlText.hpp"

#include "import/GdlTestSupport.hpp"
#include "import/TextureFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using gdltest::ScriptedChannel;
using gdltest::Visible;

namespace {

// Prefix of every image name and of the material name in the fixture. expectedScriptWithFill
// spells the same text out literally, so changing this string means changing the expected script
// as well.
const GS::UniString textureGuid = "5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21";

// A material as an import leaves it: the texture's images, colour, fill, part name and channel size.
MaterialDefinition FixtureMaterial() {
    // Starts from the defaults and overrides only what an import sets. The reflection images 8 and
    // 14 keep their defaults, which is why vlt_reflection and vlt_refstrength still appear in the
    // expected script.
    MaterialDefinition material;
    // The first argument is the image entry's index and becomes the suffix of C4D_SHIMAGE_FILE in
    // the script, so index 1 gives C4D_SHIMAGE_FILE_1.
    material.SetImageFile(1, textureGuid + "_diffuse");
    material.SetImageFile(3, textureGuid + "_ao");
    material.SetImageFile(42, textureGuid + "_alpha");
    material.SetImageFile(40, textureGuid + "_normal");
    // Index 38 gets the same alpha image as index 42, so the expected script lists that
    // file_dependence twice: duplicates are not merged.
    material.SetImageFile(38, textureGuid + "_alpha");
    material.materialName = "Brick_" + textureGuid;
    // Written with six decimals as C4D_CHSIZE_HORSIZE = 0.215000 and C4D_CHSIZE_VERSIZE =
    // 0.065100.
    material.SetChannelSize(0.215, 0.0651);
    // The script divides each channel by 255, so 160, 177 and 194 become 0.627451, 0.694118 and
    // 0.760784.
    material.red = 160;
    material.green = 177;
    material.blue = 194;
    // Setting a fill turns the fill slot of the define material block into an ind(fill, ...) call
    // with this name in backticks (see fillLine).
    material.fillName = GS::UniString("Half bond - 210x50 - 12.00-10.00");
    return material;
}

// Uses EXPECT rather than ASSERT, so a nonzero return is reported while the text is still returned
// and compared.
std::string ScriptOf(const MaterialDefinition& material) {
    GS::MemoryOChannel channel;
    EXPECT_EQ(WriteMasterScript(material, channel), 0);
    return channel.Data();
}

// The whole expected output in readable form, compared with Visible(script): carriage returns
// appear as <CR>, tabs as <TAB> and the final NUL as <NUL>. The script first declares the thirteen
// vector entries with DIM, and the ADDITIONAL_DATA block later refers to them by those tmp_ names.
// After the DIM blocks come the texture and material definitions, a blank line, and one
// file_dependence per image entry.
const std::string expectedScriptWithFill = R"(DIM tmp_C4D_CHCOL_COLOR[3]
tmp_C4D_CHCOL_COLOR[1] = 1.000000<CR>
tmp_C4D_CHCOL_COLOR[2] = 1.000000<CR>
tmp_C4D_CHCOL_COLOR[3] = 1.000000<CR>
DIM tmp_C4D_RLCOLOR_COLOR_18[3]
tmp_C4D_RLCOLOR_COLOR_18[1] = 1.000000<CR>
tmp_C4D_RLCOLOR_COLOR_18[2] = 1.000000<CR>
tmp_C4D_RLCOLOR_COLOR_18[3] = 1.000000<CR>
DIM tmp_C4D_RLMASK_COLOR_19[3]
tmp_C4D_RLMASK_COLOR_19[1] = 1.000000<CR>
tmp_C4D_RLMASK_COLOR_19[2] = 1.000000<CR>
tmp_C4D_RLMASK_COLOR_19[3] = 1.000000<CR>
DIM tmp_C4D_RLCLOTH_DIFFUSEWARP_21[3]
tmp_C4D_RLCLOTH_DIFFUSEWARP_21[1] = 0.084000<CR>
tmp_C4D_RLCLOTH_DIFFUSEWARP_21[2] = 0.097000<CR>
tmp_C4D_RLCLOTH_DIFFUSEWARP_21[3] = 0.127000<CR>
DIM tmp_C4D_RLCLOTH_DIFFUSEWEFT_21[3]
tmp_C4D_RLCLOTH_DIFFUSEWEFT_21[1] = 0.407000<CR>
tmp_C4D_RLCLOTH_DIFFUSEWEFT_21[2] = 0.398000<CR>
tmp_C4D_RLCLOTH_DIFFUSEWEFT_21[3] = 0.441000<CR>
DIM tmp_C4D_RLCLOTH_SPECULARWARP_21[3]
tmp_C4D_RLCLOTH_SPECULARWARP_21[1] = 0.155000<CR>
tmp_C4D_RLCLOTH_SPECULARWARP_21[2] = 0.177000<CR>
tmp_C4D_RLCLOTH_SPECULARWARP_21[3] = 0.196000<CR>
DIM tmp_C4D_RLCLOTH_SPECULARWEFT_21[3]
tmp_C4D_RLCLOTH_SPECULARWEFT_21[1] = 0.629000<CR>
tmp_C4D_RLCLOTH_SPECULARWEFT_21[2] = 0.629000<CR>
tmp_C4D_RLCLOTH_SPECULARWEFT_21[3] = 0.629000<CR>
DIM tmp_C4D_RLSAMPLING_EXITCOLOR_23[3]
tmp_C4D_RLSAMPLING_EXITCOLOR_23[1] = 0.000000<CR>
tmp_C4D_RLSAMPLING_EXITCOLOR_23[2] = 0.000000<CR>
tmp_C4D_RLSAMPLING_EXITCOLOR_23[3] = 0.000000<CR>
DIM tmp_C4D_RLSAMPLING_DISTCOLOR_23[3]
tmp_C4D_RLSAMPLING_DISTCOLOR_23[1] = 0.000000<CR>
tmp_C4D_RLSAMPLING_DISTCOLOR_23[2] = 0.000000<CR>
tmp_C4D_RLSAMPLING_DISTCOLOR_23[3] = 0.000000<CR>
DIM tmp_C4D_RLCLOTH_DIFFUSEWARP_35[3]
tmp_C4D_RLCLOTH_DIFFUSEWARP_35[1] = 0.083782<CR>
tmp_C4D_RLCLOTH_DIFFUSEWARP_35[2] = 0.097305<CR>
tmp_C4D_RLCLOTH_DIFFUSEWARP_35[3] = 0.126997<CR>
DIM tmp_C4D_RLCLOTH_DIFFUSEWEFT_35[3]
tmp_C4D_RLCLOTH_DIFFUSEWEFT_35[1] = 0.406878<CR>
tmp_C4D_RLCLOTH_DIFFUSEWEFT_35[2] = 0.397798<CR>
tmp_C4D_RLCLOTH_DIFFUSEWEFT_35[3] = 0.440903<CR>
DIM tmp_C4D_RLCLOTH_SPECULARWARP_35[3]
tmp_C4D_RLCLOTH_SPECULARWARP_35[1] = 0.155105<CR>
tmp_C4D_RLCLOTH_SPECULARWARP_35[2] = 0.176855<CR>
tmp_C4D_RLCLOTH_SPECULARWARP_35[3] = 0.196068<CR>
DIM tmp_C4D_RLCLOTH_SPECULARWEFT_35[3]
tmp_C4D_RLCLOTH_SPECULARWEFT_35[1] = 0.629112<CR>
tmp_C4D_RLCLOTH_SPECULARWEFT_35[2] = 0.629112<CR>
tmp_C4D_RLCLOTH_SPECULARWEFT_35[3] = 0.629112<CR>
define texture "Texture1" `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_diffuse`,        2.981,        3.024,  514,          0<CR>
define material<TAB>"Brick_5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21" 20,<CR>
0.627451,0.694118,0.760784,<CR>
 0.7,  0.83,  0.08,     0,      0,     0,<CR>
 0.992157,   0.968627,    0.94902,<CR>
 0,          0,          0,<CR>
0, ind(fill, `Half bond - 210x50 - 12.00-10.00`),    -1,<CR>
ind(texture, "Texture1")<TAB><TAB>ADDITIONAL_DATA<TAB>C4D_VER_MAIN = 1,<CR>
C4D_VER_SUB = 11,<CR>
C4D_CHSIZE_HORSIZE = 0.215000,<CR>
C4D_CHSIZE_VERSIZE = 0.065100,<CR>
C4D_CHSIZE_KEEPPROP = 0,<CR>
C4D_CHCOL_COLOR = tmp_C4D_CHCOL_COLOR,<CR>
C4D_CHCOL_BRIGHTNESS = 1.100000,<CR>
C4D_CHCOL_TEXTURE = "1",<CR>
C4D_SHIMAGE_FILE_1 = `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_diffuse`,<CR>
C4D_CHDIF_STATE = 1,<CR>
C4D_CHDIF_TEXTURE = "3",<CR>
C4D_SHIMAGE_FILE_3 = `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_ao`,<CR>
C4D_CHRFL_STATE = 0,<CR>
C4D_CHRFL_RLS = "5",<CR>
C4D_RLS_REFLAYER_5 = "6",<CR>
C4D_REFLAYER_REFBLENDMODE_6 = "Normal",<CR>
C4D_REFLAYER_AMOUNT_6 = 1,<CR>
C4D_REFLAYER_TYPE_6 = "Phong",<CR>
C4D_REFLAYER_ATTENUATION_6 = "Average",<CR>
C4D_REFLAYER_RLWR_6 = "7",<CR>
C4D_RLWRS_WIDTHROUGH_7 = 1,<CR>
C4D_RLWRS_WRTEXTURE_7 = "8",<CR>
C4D_SHIMAGE_BLENDMODE_8 = "Normal",<CR>
C4D_SHIMAGE_BLENDSTRE_8 = 1,<CR>
C4D_SHIMAGE_IMGALPHA_8 = "9",<CR>
C4D_IMGALPHA_INVIMAGE_9 = 0,<CR>
C4D_IMGALPHA_USEALPHA_9 = 0,<CR>
C4D_IMGALPHA_INVALPHA_9 = 0,<CR>
C4D_IMGALPHA_ALPFRMRGB_9 = 0,<CR>
C4D_SHIMAGE_BLUROFFSET_8 = 0,<CR>
C4D_SHIMAGE_BLURSCALE_8 = 0,<CR>
C4D_SHIMAGE_FILE_8 = `vlt_reflection`,<CR>
C4D_SHIMAGE_SAMPLING_8 = "MIP",<CR>
C4D_SHIMAGE_EXPOSURE_8 = 0,<CR>
C4D_SHIMAGE_HDRGAMMA_8 = 1,<CR>
C4D_SHIMAGE_BLACKPOINT_8 = 0,<CR>
C4D_SHIMAGE_WHITEPOINT_8 = 1,<CR>
C4D_SHIMAGE_ALPHAONLY_8 = 0,<CR>
C4D_SHIMAGE_MIRRORX_8 = 0,<CR>
C4D_SHIMAGE_MIRRORY_8 = 0,<CR>
C4D_REFLAYER_RLFO_6 = "10",<CR>
C4D_RLFOS_FALLOFF_10 = 0,<CR>
C4D_REFLAYER_RLIW_6 = "11",<CR>
C4D_RLIWS_INNERWIDTH_11 = 0,<CR>
C4D_REFLAYER_RLRO_6 = "12",<CR>
C4D_RLROS_ROUGHNESS_12 = 0,<CR>
C4D_REFLAYER_RLRS_6 = "13",<CR>
C4D_RLRSS_REFSTRENGTH_13 = 1,<CR>
C4D_RLRSS_REFTEXTURE_13 = "14",<CR>
C4D_SHIMAGE_BLENDMODE_14 = "Normal",<CR>
C4D_SHIMAGE_BLENDSTRE_14 = 1,<CR>
C4D_SHIMAGE_IMGALPHA_14 = "15",<CR>
C4D_IMGALPHA_INVIMAGE_15 = 0,<CR>
C4D_IMGALPHA_USEALPHA_15 = 0,<CR>
C4D_IMGALPHA_INVALPHA_15 = 0,<CR>
C4D_IMGALPHA_ALPFRMRGB_15 = 0,<CR>
C4D_SHIMAGE_BLUROFFSET_14 = 0,<CR>
C4D_SHIMAGE_BLURSCALE_14 = 0,<CR>
C4D_SHIMAGE_FILE_14 = `vlt_refstrength`,<CR>
C4D_SHIMAGE_SAMPLING_14 = "MIP",<CR>
C4D_SHIMAGE_EXPOSURE_14 = 0,<CR>
C4D_SHIMAGE_HDRGAMMA_14 = 1,<CR>
C4D_SHIMAGE_BLACKPOINT_14 = 0,<CR>
C4D_SHIMAGE_WHITEPOINT_14 = 1,<CR>
C4D_SHIMAGE_ALPHAONLY_14 = 0,<CR>
C4D_SHIMAGE_MIRRORX_14 = 0,<CR>
C4D_SHIMAGE_MIRRORY_14 = 0,<CR>
C4D_RLRSS_REFCOLORED_13 = 0,<CR>
C4D_REFLAYER_RLSS_6 = "16",<CR>
C4D_RLSSS_SPESTRENGTH_16 = 0,<CR>
C4D_RLSSS_SPECOLORED_16 = 0,<CR>
C4D_REFLAYER_RLBS_6 = "17",<CR>
C4D_RLBSS_BUSTRENGTH_17 = 1,<CR>
C4D_RLBSS_BUMODE_17 = "Default",<CR>
C4D_RLBSS_BUCSTRENGTH_17 = 0.200000,<CR>
C4D_RLBSS_BUMIPFALLOFF_17 = 1,<CR>
C4D_RLBSS_BUMETHOD_17 = "Tangent",<CR>
C4D_RLBSS_BUCSTRENGTH2_17 = 1,<CR>
C4D_RLBSS_BUFLIPXRED_17 = 0,<CR>
C4D_RLBSS_BUFLIPYGREEN_17 = 0,<CR>
C4D_RLBSS_BUFLIPZBLUE_17 = 0,<CR>
C4D_RLBSS_BUSWAPYZYUP_17 = 0,<CR>
C4D_REFLAYER_RLCO_6 = "18",<CR>
C4D_RLCOLOR_COLOR_18 = tmp_C4D_RLCOLOR_COLOR_18,<CR>
C4D_RLCOLOR_BRIGHTNESS_18 = 1,<CR>
C4D_RLCOLOR_MIXMODE_18 = "Normal",<CR>
C4D_RLCOLOR_MIXSTRENGTH_18 = 1,<CR>
C4D_REFLAYER_RLMA_6 = "19",<CR>
C4D_RLMASK_COLOR_19 = tmp_C4D_RLMASK_COLOR_19,<CR>
C4D_RLMASK_MIXMODE_19 = "Normal",<CR>
C4D_RLMASK_MIXSTRENGTH_19 = 1,<CR>
C4D_REFLAYER_RLAN_6 = "20",<CR>
C4D_RLANISO_REPROJ_20 = "None",<CR>
C4D_RLANISO_SCALE_20 = 1,<CR>
C4D_RLANISO_ANGLE_20 = 0,<CR>
C4D_RLANISO_OFFSETU_20 = 0,<CR>
C4D_RLANISO_OFFSETV_20 = 0,<CR>
C4D_RLANISO_PATTERN_20 = "None",<CR>
C4D_RLANISO_MAXANGLE_20 = 90,<CR>
C4D_RLANISO_MIRROR_20 = "None",<CR>
C4D_RLANISO_SCRATCHES_20 = "None",<CR>
C4D_RLANISO_ANISOTROPY_20 = 0.250000,<CR>
C4D_RLANISO_ORIENTATION_20 = 0,<CR>
C4D_RLANISO_PRIAMPLITUDE_20 = 1,<CR>
C4D_RLANISO_PRIMARYSCALE_20 = 1,<CR>
C4D_RLANISO_PRIMARYLENGTH_20 = 1,<CR>
C4D_RLANISO_PRIATT_20 = 1,<CR>
C4D_RLANISO_SECAMPLITUDE_20 = 1,<CR>
C4D_RLANISO_SECSCALE_20 = 1,<CR>
C4D_RLANISO_SECLENGTH_20 = 1,<CR>
C4D_RLANISO_SECATT_20 = 1,<CR>
C4D_REFLAYER_RLCL_6 = "21",<CR>
C4D_RLCLOTH_PRESET_21 = "Custom",<CR>
C4D_RLCLOTH_PATTERN_21 = "WoolGabardine",<CR>
C4D_RLCLOTH_QUALITY_21 = "Medium",<CR>
C4D_RLCLOTH_ORIENTATION_21 = 0,<CR>
C4D_RLCLOTH_SCALEU_21 = 1,<CR>
C4D_RLCLOTH_SCALEV_21 = 1,<CR>
C4D_RLCLOTH_HIGHLIGHTS_21 = 0.500000,<CR>
C4D_RLCLOTH_DIFFUSEWARP_21 = tmp_C4D_RLCLOTH_DIFFUSEWARP_21,<CR>
C4D_RLCLOTH_DIFFUSEWEFT_21 = tmp_C4D_RLCLOTH_DIFFUSEWEFT_21,<CR>
C4D_RLCLOTH_SPECULARWARP_21 = tmp_C4D_RLCLOTH_SPECULARWARP_21,<CR>
C4D_RLCLOTH_SPECULARWEFT_21 = tmp_C4D_RLCLOTH_SPECULARWEFT_21,<CR>
C4D_RLCLOTH_SMOOTHING_21 = 0,<CR>
C4D_RLCLOTH_SCAUNIFORM_21 = 0.010000,<CR>
C4D_RLCLOTH_SCAFORWARD_21 = 4,<CR>
C4D_RLCLOTH_NOISESTRENGTH_21 = 1,<CR>
C4D_RLCLOTH_NOISESCALE_21 = 0.300000,<CR>
C4D_RLCLOTH_YARNNOISEWARP_21 = 0.250000,<CR>
C4D_RLCLOTH_YARNNOISEWEFT_21 = 0.500000,<CR>
C4D_RLCLOTH_YARNNOISESCALE_21 = 0.100000,<CR>
C4D_REFLAYER_RLFR_6 = "22",<CR>
C4D_RLFRESNEL_FRESNEL_22 = "Dielectric",<CR>
C4D_RLFRESNEL_STRENGTH_22 = 1,<CR>
C4D_RLFRESNEL_PRESET_22 = "Custom",<CR>
C4D_RLFRESNEL_IOR_22 = 1.300000,<CR>
C4D_RLFRESNEL_PRESET2_22 = "Custom",<CR>
C4D_RLFRESNEL_IOR2_22 = 1.350000,<CR>
C4D_RLFRESNEL_ABSORPTION_22 = 2,<CR>
C4D_RLFRESNEL_INVERT_22 = 0,<CR>
C4D_RLFRESNEL_OPAQUE_22 = 0,<CR>
C4D_REFLAYER_RLSA_6 = "23",<CR>
C4D_RLSAMPLING_SAMSUB_23 = 4,<CR>
C4D_RLSAMPLING_CLAMPSEC_23 = 8,<CR>
C4D_RLSAMPLING_CUTOFF_23 = 0.001000,<CR>
C4D_RLSAMPLING_EXITCOLOR_23 = tmp_C4D_RLSAMPLING_EXITCOLOR_23,<CR>
C4D_RLSAMPLING_DISTEDIM_23 = 0,<CR>
C4D_RLSAMPLING_DISTANCE_23 = 1,<CR>
C4D_RLSAMPLING_FALLOFF_23 = 0,<CR>
C4D_RLSAMPLING_DISTCOLOR_23 = tmp_C4D_RLSAMPLING_DISTCOLOR_23,<CR>
C4D_RLS_REFLAYERT_5 = "24",<CR>
C4D_REFLAYERT_TYPE_24 = "ReflectionLegacy",<CR>
C4D_REFLAYERT_RLSS_24 = "30",<CR>
C4D_RLSSS_SPESTRENGTH_30 = 0,<CR>
C4D_REFLAYERT_RLCL_24 = "35",<CR>
C4D_RLCLOTH_PRESET_35 = "Custom",<CR>
C4D_RLCLOTH_DIFFUSEWARP_35 = tmp_C4D_RLCLOTH_DIFFUSEWARP_35,<CR>
C4D_RLCLOTH_DIFFUSEWEFT_35 = tmp_C4D_RLCLOTH_DIFFUSEWEFT_35,<CR>
C4D_RLCLOTH_SPECULARWARP_35 = tmp_C4D_RLCLOTH_SPECULARWARP_35,<CR>
C4D_RLCLOTH_SPECULARWEFT_35 = tmp_C4D_RLCLOTH_SPECULARWEFT_35,<CR>
C4D_CHBUM_STATE = 1,<CR>
C4D_CHBUM_STRENGTH = 1,<CR>
C4D_CHBUM_PARALLAXOFFSET = 1,<CR>
C4D_CHBUM_PARALLAXSAMPLES = 16,<CR>
C4D_CHBUM_TEXTURE = "38",<CR>
C4D_SHIMAGE_FILE_38 = `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_alpha`,<CR>
C4D_CHNOR_STATE = 1,<CR>
C4D_CHNOR_TEXTURE = "40",<CR>
C4D_SHIMAGE_FILE_40 = `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_normal`,<CR>
C4D_CHALP_TEXTURE = "42",<CR>
C4D_SHIMAGE_FILE_42 = `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_alpha`,<CR>
C4D_CHGLO_RADIUS = 0.100000,<CR>
C4D_CHDIS_HEIGHT = 0.003000,<CR>
C4D_CHDIS_SUBDIVISION = 1,<CR>
C4D_CHDIS_LEVEL = 8,<CR>
C4D_CHDIS_ROUNDCONTOUR = 0,<CR>
C4D_CHDIS_MAPROUNDED = 0<CR>
<CR>
file_dependence `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_diffuse`<CR>
file_dependence `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_ao`<CR>
file_dependence `vlt_reflection`<CR>
file_dependence `vlt_refstrength`<CR>
file_dependence `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_alpha`<CR>
file_dependence `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_normal`<CR>
file_dependence `5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21_alpha`<CR>
<NUL>)";

// The only line that depends on fillName. The no-fill test swaps it for the no-fill form to build
// its own expectation.
const std::string fillLine = "0, ind(fill, `Half bond - 210x50 - 12.00-10.00`),    -1,<CR>\n";

} // namespace

// Byte-for-byte check of the full output, including number formatting and the order of all
// entries.
TEST(MasterScript, WritesTheWholeScriptOfAMaterialWithAFill) {
    EXPECT_EQ(Visible(ScriptOf(FixtureMaterial())), expectedScriptWithFill);
}

TEST(MasterScript, AMaterialWithoutFillRefersToNoFillAndIsOtherwiseTheSame) {
    MaterialDefinition material = FixtureMaterial();
    // Clearing the optional fill must change only the fill slot, which is then written as 0
    // instead of the ind(fill, ...) call.
    material.fillName.reset();
    std::string expected = expectedScriptWithFill;
    const auto at = expected.find(fillLine);
    // ASSERT stops the test here if the expected text no longer contains fillLine, because replace
    // at npos would throw instead of failing cleanly.
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, fillLine.size(), "0, 0,    -1,<CR>\n");
    EXPECT_EQ(Visible(ScriptOf(material)), expected);
}

TEST(MasterScript, EndsWithTheSevenFileDependencesAndOneNul) {
    const std::string script = ScriptOf(FixtureMaterial());
    // Guards script.back(), which is undefined on an empty string.
    ASSERT_FALSE(script.empty());
    EXPECT_EQ(script.back(), '\0');
    // Only one NUL in the whole script: the terminator is written once, and only at the end.
    EXPECT_EQ(std::count(script.begin(), script.end(), '\0'), 1);
    // Built from textureGuid instead of copied from expectedScriptWithFill, so the tail is checked
    // in raw form with real CR LF line ends. The order follows the image entries 1, 3, 8, 14, 38,
    // 40, 42, and the alpha file appears for both 38 and 42.
    const std::string tail = "C4D_CHDIS_MAPROUNDED = 0\r\n\r\n"
                             "file_dependence `" +
                             textureGuid.ToCStr() +
                             "_diffuse`\r\n"
                             "file_dependence `" +
                             textureGuid.ToCStr() +
                             "_ao`\r\n"
                             "file_dependence `vlt_reflection`\r\n"
                             "file_dependence `vlt_refstrength`\r\n"
                             "file_dependence `" +
                             textureGuid.ToCStr() +
                             "_alpha`\r\n"
                             "file_dependence `" +
                             textureGuid.ToCStr() +
                             "_normal`\r\n"
                             "file_dependence `" +
                             textureGuid.ToCStr() + "_alpha`\r\n";
    // Starts tail.size() + 1 bytes before the end, so the compared text is the tail followed by
    // the single NUL.
    EXPECT_EQ(script.substr(script.size() - 1 - tail.size()), tail + std::string(1, '\0'));
}

TEST(MasterScript, WritesTheColourAsSixDecimalFractionsOf255) {
    // Each channel is printed as value / 255 with six decimals: 128 gives 0.501961 and 1 gives
    // 0.003922, while 0 and 255 give the exact ends 0.000000 and 1.000000.
    struct ColourCase {
        int red, green, blue;
        const char* line;
    };
    const ColourCase cases[] = {
        {100, 100, 100, "0.392157,0.392157,0.392157,\r\n"},
        {0, 128, 255, "0.000000,0.501961,1.000000,\r\n"},
        {255, 0, 1, "1.000000,0.000000,0.003922,\r\n"},
    };
    for (const auto& c : cases) {
        MaterialDefinition material = FixtureMaterial();
        material.red = c.red;
        material.green = c.green;
        material.blue = c.blue;
        const std::string script = ScriptOf(material);
        // The colour line follows the define material line, which ends in "20,". find returns the
        // first match, and no earlier line of the script ends that way.
        const std::string head = "20,\r\n";
        const auto at = script.find(head);
        ASSERT_NE(at, std::string::npos);
        // Compares only as many bytes as the expected line holds, starting right after the define
        // material line.
        EXPECT_EQ(script.substr(at + head.size(), std::string(c.line).size()), c.line);
    }
}

// A definition that no import touched still writes a complete script from its defaults: the name
// VLT2, grey 100 printed as 0.392157, no fill, and the vlt_ image names.
TEST(MasterScript, AFreshMaterialWritesItsDefaultNamesAndColour) {
    const std::string script = ScriptOf(MaterialDefinition());
    EXPECT_NE(script.find(
                  "define texture \"Texture1\" `vlt_color`,        2.981,        3.024,  514,          0\r\n"
                  "define material\t\"VLT2\" 20,\r\n"
                  "0.392157,0.392157,0.392157,\r\n"),
              std::string::npos);
    // There is no fill by default, so the fill slot is written as 0.
    EXPECT_NE(script.find("0, 0,    -1,\r\n"), std::string::npos);
    EXPECT_NE(script.find("\tC4D_VER_MAIN = 1,\r\nC4D_VER_SUB = 11,\r\nC4D_CHSIZE_HORSIZE = 2.989999,\r\n"
                          "C4D_CHSIZE_VERSIZE = 2.970000,\r\n"),
              std::string::npos);
    // The default image names follow the same entry order 1, 3, 8, 14, 38, 40, 42 as the fixture's
    // dependencies.
    EXPECT_NE(script.find("\r\nfile_dependence `vlt_color`\r\nfile_dependence `vlt_diffusion`\r\n"
                          "file_dependence `vlt_reflection`\r\nfile_dependence `vlt_refstrength`\r\n"
                          "file_dependence `vlt_bump`\r\nfile_dependence `vlt_normal`\r\n"
                          "file_dependence `vlt_alpha`\r\n"),
              std::string::npos);
}

TEST(MasterScript, IgnoresAFailingChannelAndStillReturnsZero) {
    // Every tenth write is refused: the script comes out shortened, without any report.
    std::set<int> refused;
    // Refuses write number 10, 20 and so on up to 390.
    for (int n = 10; n < 400; n += 10)
        refused.insert(n);
    ScriptedChannel channel(refused);
    // The return value stays 0 even though some writes were refused.
    EXPECT_EQ(WriteMasterScript(FixtureMaterial(), channel), 0);
    const std::string whole = ScriptOf(FixtureMaterial());
    // Refused writes are dropped rather than retried, so the stored data is shorter than a full
    // script.
    EXPECT_LT(channel.data.size(), whole.size());
    // Writing goes on past each refusal, and the terminating NUL is still attempted as the last
    // write.
    EXPECT_EQ(channel.writes.back(), std::string(1, '\0'));
}

// Each entry is written as its name, an optional _index suffix, " = ", the value, and then a comma
// with CR LF. When last is true only CR LF follows, because the final ADDITIONAL_DATA entry takes
// no comma.
TEST(WriteGdlParameter, WritesNameIndexAndValueOfEachKind) {
    struct EntryCase {
        std::function<void(GS::OChannel&, bool)> write;
        bool last;
        const char* expected;
    };
    const EntryCase cases[] = {
        {[](GS::OChannel& c, bool last) { WriteGdlParameter(GdlParameter<int>("C4D_VER_MAIN", 1), c, last); },
         false, "C4D_VER_MAIN = 1,\r\n"},
        {[](GS::OChannel& c, bool last) {
             // The three-argument form adds the index, so name C4D_REFLAYER_AMOUNT with index 6 is
             // written as C4D_REFLAYER_AMOUNT_6. Negative integers keep their sign.
             WriteGdlParameter(GdlParameter<int>("C4D_REFLAYER_AMOUNT", 6, -12), c, last);
         },
         true, "C4D_REFLAYER_AMOUNT_6 = -12\r\n"},
        {[](GS::OChannel& c, bool last) {
             // Doubles are never cut, whatever their length.
             WriteGdlParameter(GdlParameter<double>("C4D_CHSIZE_HORSIZE", 123456789.123456), c, last);
         },
         false, "C4D_CHSIZE_HORSIZE = 123456789.123456,\r\n"},
        {[](GS::OChannel& c, bool last) {
             // Doubles get six decimals, so 1.35 is written as 1.350000.
             WriteGdlParameter(GdlParameter<double>("C4D_RLFRESNEL_IOR2", 22, 1.35), c, last);
         },
         true, "C4D_RLFRESNEL_IOR2_22 = 1.350000\r\n"},
        {[](GS::OChannel& c, bool last) {
             // Text values go between double quotes.
             WriteGdlParameter(GdlParameter<GS::UniString>("C4D_CHCOL_TEXTURE", GS::UniString("1")), c, last);
         },
         false, "C4D_CHCOL_TEXTURE = \"1\",\r\n"},
        {[](GS::OChannel& c, bool last) {
             // GDL knows no escapes: no quote character inside the value may end its string.
             WriteGdlParameter(GdlParameter<GS::UniString>("C4D_RLBSS_BUMODE", 17, GS::UniString("a\"b`c")),
                               c, last);
         },
         false, "C4D_RLBSS_BUMODE_17 = \"a'b'c\",\r\n"},
        {[](GS::OChannel& c, bool last) {
             // Setting backticks switches the delimiter from double quotes to backticks, as used
             // for image file names. Both quote characters inside the value are still replaced by
             // an apostrophe.
             GdlParameter<GS::UniString> image("C4D_SHIMAGE_FILE", 3, GS::UniString("x\"y`z"));
             image.backticks = true;
             WriteGdlParameter(image, c, last);
         },
         true, "C4D_SHIMAGE_FILE_3 = `x'y'z`\r\n"},
        {[](GS::OChannel& c, bool last) {
             // A vector entry writes only the name of its DIM array, not its three components,
             // which the script's DIM block declares.
             WriteGdlParameter(GdlParameter<GdlVector>("C4D_RLCOLOR_COLOR", 18,
                                                       GdlVector("tmp_C4D_RLCOLOR_COLOR_18", 1, 1, 1)),
                               c, last);
         },
         false, "C4D_RLCOLOR_COLOR_18 = tmp_C4D_RLCOLOR_COLOR_18,\r\n"},
    };
    for (const auto& c : cases) {
        GS::MemoryOChannel channel;
        c.write(channel, c.last);
        EXPECT_EQ(channel.Data(), c.expected);
    }
}

// An entry whose optional value is empty makes no write at all and reports 0. All four kinds
// behave this way, with or without last.
TEST(WriteGdlParameter, AnEntryWithoutValueWritesNothing) {
    ScriptedChannel channel;
    GdlParameter<int> number("A", 1);
    number.value.reset();
    GdlParameter<double> fraction("B", 2, 0.5);
    fraction.value.reset();
    GdlParameter<GS::UniString> text("C", GS::UniString("c"));
    text.value.reset();
    GdlParameter<GdlVector> vector("D", GdlVector("tmp_D", 0, 0, 0));
    vector.value.reset();
    EXPECT_EQ(WriteGdlParameter(number, channel, false), 0);
    EXPECT_EQ(WriteGdlParameter(fraction, channel, true), 0);
    EXPECT_EQ(WriteGdlParameter(text, channel, false), 0);
    EXPECT_EQ(WriteGdlParameter(vector, channel, true), 0);
    EXPECT_TRUE(channel.writes.empty());
}

TEST(WriteGdlParameter, ReturnsTheResultOfItsOneOrLastWrite) {
    {
        // Refuses the first write. An int or text entry is a single write, so that write's refusal
        // becomes the return value.
        ScriptedChannel refusing({1});
        EXPECT_EQ(WriteGdlParameter(GdlParameter<int>("A", 1), refusing, false), ScriptedChannel::refusal);
        ScriptedChannel refusingText({1});
        EXPECT_EQ(WriteGdlParameter(GdlParameter<GS::UniString>("T", GS::UniString("t")), refusingText, true),
                  ScriptedChannel::refusal);
    }
    // A vector entry is three writes (name, the vector's name, the end); only the last one counts.
    const GdlParameter<GdlVector> vector("C4D_CHCOL_COLOR", GdlVector("tmp_C4D_CHCOL_COLOR", 1, 1, 1));
    ScriptedChannel firstRefused({1});
    // Refusing the first write does not change the result, because only the last write's result is
    // returned. The writes log holds all three attempts, the refused one included.
    EXPECT_EQ(WriteGdlParameter(vector, firstRefused, false), 0);
    EXPECT_EQ(firstRefused.writes,
              (std::vector<std::string>{"C4D_CHCOL_COLOR = ", "tmp_C4D_CHCOL_COLOR", ",\r\n"}));
    // Refusing write 3 hits the line end, which with last set to true is the bare CR LF.
    ScriptedChannel lastRefused({3});
    EXPECT_EQ(WriteGdlParameter(vector, lastRefused, true), ScriptedChannel::refusal);
    EXPECT_EQ(lastRefused.writes.back(), "\r\n");
}

// The fixture mirrors what FillFromTexture makes of the test package, so both must produce exactly
// the same script.
TEST(MasterScript, AMaterialFilledFromTextureMetadataWritesTheSameScript) {
    MaterialDefinition material;
    material.FillFromTexture(gdltest::TextureMeta(), "Half bond - 210x50 - 12.00-10.00",
                             "Brick_" + textureGuid);
    EXPECT_EQ(Visible(ScriptOf(material)), expectedScriptWithFill);
}

TEST(MasterScript, NamesFromThePackageStayInsideTheirStringsAndNoLineIsLongerThanGdlTakes) {
    // 300 bytes, more than a name may take; cutName is what must survive, MaxGdlNameBytes bytes of
    // it.
    const std::string longName(300, 'G');
    const std::string cutName(MaxGdlNameBytes, 'G');
    struct NameCase {
        const char* what;
        std::function<void(MaterialDefinition&)> set;
        std::vector<std::string> lines;
    };
    // Double quotes and backticks both become apostrophes wherever a name lands, whether in
    // double-quoted or backticked strings. Each carriage return and line feed becomes a space:
    // "Half `bond`" followed by CR LF and " - 210x50" turns into "Half 'bond'" followed by three
    // spaces, namely the two replaced characters and the original one.
    const NameCase cases[] = {
        {"quotes in the material name",
         [](MaterialDefinition& m) { m.materialName = "Brick \"Extra\" `2`_G"; },
         {"define material\t\"Brick 'Extra' '2'_G\" 20,\r\n"}},
        {"a long material name",
         [&](MaterialDefinition& m) { m.materialName = GS::UniString(longName); },
         {"define material\t\"" + cutName + "\" 20,\r\n"}},
        {"a backtick and a line break in the fill name",
         [](MaterialDefinition& m) { m.fillName = GS::UniString("Half `bond`\r\n - 210x50"); },
         {"0, ind(fill, `Half 'bond'   - 210x50`),    -1,\r\n"}},
        {"a long fill name",
         [&](MaterialDefinition& m) { m.fillName = GS::UniString(longName); },
         {"0, ind(fill, `" + cutName + "`),    -1,\r\n"}},
        {"a backtick in an image name",
         [](MaterialDefinition& m) { m.SetImageFile(1, "x`y\"z"); },
         {"define texture \"Texture1\" `x'y'z`,        2.981,        3.024,  514,          0\r\n",
          "C4D_SHIMAGE_FILE_1 = `x'y'z`,\r\n", "file_dependence `x'y'z`\r\n"}},
        {"a long image name",
         [&](MaterialDefinition& m) { m.SetImageFile(1, GS::UniString(longName)); },
         {"define texture \"Texture1\" `" + cutName + "`,        2.981,        3.024,  514,          0\r\n",
          "file_dependence `" + cutName + "`\r\n"}},
    };
    for (const auto& c : cases) {
        MaterialDefinition material = FixtureMaterial();
        c.set(material);
        const std::string script = ScriptOf(material);
        for (const std::string& line : c.lines)
            EXPECT_NE(script.find(line), std::string::npos) << c.what << ": " << line;
        // LongestGdlLine measures the whole output, and even with a cut name every line must stay
        // within MaxGdlLineLength.
        EXPECT_LE(LongestGdlLine(script), MaxGdlLineLength) << c.what;
    }
}

namespace {
// The bytes of the script's longest line, counted here on their own: the host reads the script as bytes.
std::size_t LongestLineBytes(const std::string& script) {
    // Measures each stretch between line breaks. Treating \r and \n alike leaves an empty stretch
    // between them, which cannot raise the maximum. For "ab\r\nc" the lengths are 2, 0 and 1,
    // giving 2.
    std::size_t longest = 0;
    std::size_t start = 0;
    // Runs while start <= size, so a trailing stretch after the last break is measured too. After
    // that stretch, start becomes size + 1 and the loop ends.
    while (start <= script.size()) {
        std::size_t end = script.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = script.size();
        longest = std::max(longest, end - start);
        start = end + 1;
    }
    return longest;
}
} // namespace

TEST(MasterScript, NamesOfCharactersBeyondAsciiKeepEveryLineWithinGdlsBytes) {
    struct WideCase {
        const char* what;
        char32_t character;
        // How many of them fit the bytes a name may take.
        std::size_t kept;
    };
    // In UTF-8 these characters take 4, 3 and 2 bytes, so the kept names fill 128, 126 and 128
    // bytes. The CJK name stops two bytes short because a 43rd character would need 129 bytes and
    // is dropped whole.
    const WideCase characters[] = {
        {"emoji", U'\x1F9F1', 32}, {"CJK", U'\x7816', 42}, {"accented", U'\x00E9', 64}};
    for (const auto& c : characters) {
        const GS::UniString name(std::u32string(300, c.character));
        const std::string kept = GS::UniString(std::u32string(c.kept, c.character)).ToUtf8();
        MaterialDefinition material = FixtureMaterial();
        material.materialName = name;
        material.fillName = name;
        // Sets all seven image entries, so every backticked image line and every dependency
        // carries the long name.
        for (const int index : MaterialDefinition::imageIndexes)
            material.SetImageFile(index, name);
        const std::string script = ScriptOf(material);
        // Counted in bytes, not characters: counted in characters, a name of 4-byte characters
        // would look four times shorter than the bytes the host reads.
        EXPECT_LE(LongestLineBytes(script), MaxGdlLineLength) << c.what;
        // LongestGdlLine must agree with the byte count, so its limit applies to bytes, not
        // characters.
        EXPECT_EQ(LongestGdlLine(script), LongestLineBytes(script)) << c.what;
        // Each name is cut after a whole character: what stands between its quotes reads back whole.
        for (const std::string& line :
             {"define material\t\"" + kept + "\" 20,\r\n", "0, ind(fill, `" + kept + "`),    -1,\r\n",
              "C4D_SHIMAGE_FILE_1 = `" + kept + "`,\r\n", "file_dependence `" + kept + "`\r\n"})
            EXPECT_NE(script.find(line), std::string::npos) << c.what << ": " << line;
    }
}
