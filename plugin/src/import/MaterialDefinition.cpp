/*
 * Builds the fixed table of render parameters for a generated texture's material and puts one
 * texture's values into it. The constructor appends every entry in script order through
 * ParameterTable, then marks the image entries for backticks. Every later lookup (GetImageFile,
 * SetImageFile, SetChannelSize, FillFromTexture) goes through Find, which matches kind, name and
 * index and throws std::out_of_range when nothing matches. FillFromTexture only overwrites values:
 * colour, fill name, image names, material name and channel size. GetParameters and
 * GetVectorParameters then hand the entries, in their unchanged order, to the script writer.
 */
#include "import/MaterialDefinition.hpp"

#include "import/FileTypePredicates.hpp"

#include "InputOutput/Location.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// Appends table rows: name, optional index, default value.
struct ParameterTable {
    // The vector being built, held by reference: each add appends at its end, so the order of the
    // calls is the order of the script's parameter list.
    std::vector<MaterialParameter>& list;

    // An entry added without an index is the one that Find reaches with std::nullopt, as
    // SetChannelSize and FillFromTexture do for the channel sizes.
    void addInt(const char* name, int value) { list.emplace_back(GdlParameter<int>(name, value)); }
    void addInt(const char* name, int index, int value) {
        list.emplace_back(GdlParameter<int>(name, index, value));
    }
    void addDouble(const char* name, double value) { list.emplace_back(GdlParameter<double>(name, value)); }
    void addDouble(const char* name, int index, double value) {
        list.emplace_back(GdlParameter<double>(name, index, value));
    }
    void addText(const char* name, const char* value) {
        list.emplace_back(GdlParameter<GS::UniString>(name, GS::UniString(value)));
    }
    void addText(const char* name, int index, const char* value) {
        list.emplace_back(GdlParameter<GS::UniString>(name, index, GS::UniString(value)));
    }
    void addVector(const char* name, const GdlVector& value) {
        list.emplace_back(GdlParameter<GdlVector>(name, value));
    }
    void addVector(const char* name, int index, const GdlVector& value) {
        list.emplace_back(GdlParameter<GdlVector>(name, index, value));
    }
};

} // namespace

// Self is deduced as const or non-const MaterialDefinition, so one body serves both the const
// getter and the setters, and auto& becomes a const or mutable reference to match. The search is
// linear and returns the first entry whose kind, name and index all agree. An entry of another
// kind with the same name is skipped, so asking for the wrong T throws just as a missing name
// does.
template <typename T, typename Self>
auto& MaterialDefinition::Find(Self& self, const GS::UniString& name, std::optional<int> index) {
    for (auto& entry : self.parameters_) {
        if (auto* parameter = std::get_if<GdlParameter<T>>(&entry);
            parameter != nullptr && parameter->name == name && parameter->index == index)
            return *parameter;
    }
    throw std::out_of_range("the material has no parameter " + name.ToCStr());
}

MaterialDefinition::MaterialDefinition() {
    // The count is only a capacity: a table with more or fewer rows still works, it just
    // reallocates or leaves room unused.
    parameters_.reserve(parameterCount);
    ParameterTable t{parameters_};
    // A text entry holding a number names the index of the entries that belong to it (a channel's image,
    // a reflectance layer and its parts). The default image names stand for images that a texture
    // replaces; 8 and 14 keep theirs.
    t.addInt("C4D_VER_MAIN", 1);
    t.addInt("C4D_VER_SUB", 11);
    t.addDouble("C4D_CHSIZE_HORSIZE", 2.989999);
    t.addDouble("C4D_CHSIZE_VERSIZE", 2.97);
    t.addInt("C4D_CHSIZE_KEEPPROP", 0);
    // Each vector carries the name of its own array, which WriteMasterScript declares before the
    // parameter list; indexed entries append their index (_21, _35), so the two
    // C4D_RLCLOTH_DIFFUSEWARP entries declare different arrays.
    t.addVector("C4D_CHCOL_COLOR", GdlVector("tmp_C4D_CHCOL_COLOR", 1.0, 1.0, 1.0));
    t.addDouble("C4D_CHCOL_BRIGHTNESS", 1.1);
    // Text "1" points at the image entry with index 1 on the next line; the same pairing holds for
    // 3, 38, 40 and 42.
    t.addText("C4D_CHCOL_TEXTURE", "1");
    t.addText("C4D_SHIMAGE_FILE", 1, "vlt_color");
    t.addInt("C4D_CHDIF_STATE", 1);
    t.addText("C4D_CHDIF_TEXTURE", "3");
    t.addText("C4D_SHIMAGE_FILE", 3, "vlt_diffusion");
    t.addInt("C4D_CHRFL_STATE", 0);
    t.addText("C4D_CHRFL_RLS", "5");
    // The chain runs downwards: the reflectance list (5) names layer 6, whose parts name 7, 10 to
    // 23, and 7 names the image group 8, whose alpha settings are 9.
    t.addText("C4D_RLS_REFLAYER", 5, "6");
    t.addText("C4D_REFLAYER_REFBLENDMODE", 6, "Normal");
    t.addInt("C4D_REFLAYER_AMOUNT", 6, 1);
    t.addText("C4D_REFLAYER_TYPE", 6, "Phong");
    t.addText("C4D_REFLAYER_ATTENUATION", 6, "Average");
    t.addText("C4D_REFLAYER_RLWR", 6, "7");
    t.addInt("C4D_RLWRS_WIDTHROUGH", 7, 1);
    t.addText("C4D_RLWRS_WRTEXTURE", 7, "8");
    t.addText("C4D_SHIMAGE_BLENDMODE", 8, "Normal");
    t.addInt("C4D_SHIMAGE_BLENDSTRE", 8, 1);
    t.addText("C4D_SHIMAGE_IMGALPHA", 8, "9");
    t.addInt("C4D_IMGALPHA_INVIMAGE", 9, 0);
    t.addInt("C4D_IMGALPHA_USEALPHA", 9, 0);
    t.addInt("C4D_IMGALPHA_INVALPHA", 9, 0);
    t.addInt("C4D_IMGALPHA_ALPFRMRGB", 9, 0);
    t.addInt("C4D_SHIMAGE_BLUROFFSET", 8, 0);
    t.addInt("C4D_SHIMAGE_BLURSCALE", 8, 0);
    t.addText("C4D_SHIMAGE_FILE", 8, "vlt_reflection");
    t.addText("C4D_SHIMAGE_SAMPLING", 8, "MIP");
    t.addInt("C4D_SHIMAGE_EXPOSURE", 8, 0);
    t.addInt("C4D_SHIMAGE_HDRGAMMA", 8, 1);
    t.addInt("C4D_SHIMAGE_BLACKPOINT", 8, 0);
    t.addInt("C4D_SHIMAGE_WHITEPOINT", 8, 1);
    t.addInt("C4D_SHIMAGE_ALPHAONLY", 8, 0);
    t.addInt("C4D_SHIMAGE_MIRRORX", 8, 0);
    t.addInt("C4D_SHIMAGE_MIRRORY", 8, 0);
    t.addText("C4D_REFLAYER_RLFO", 6, "10");
    t.addInt("C4D_RLFOS_FALLOFF", 10, 0);
    t.addText("C4D_REFLAYER_RLIW", 6, "11");
    t.addInt("C4D_RLIWS_INNERWIDTH", 11, 0);
    t.addText("C4D_REFLAYER_RLRO", 6, "12");
    t.addInt("C4D_RLROS_ROUGHNESS", 12, 0);
    t.addText("C4D_REFLAYER_RLRS", 6, "13");
    t.addInt("C4D_RLRSS_REFSTRENGTH", 13, 1);
    t.addText("C4D_RLRSS_REFTEXTURE", 13, "14");
    t.addText("C4D_SHIMAGE_BLENDMODE", 14, "Normal");
    t.addInt("C4D_SHIMAGE_BLENDSTRE", 14, 1);
    t.addText("C4D_SHIMAGE_IMGALPHA", 14, "15");
    t.addInt("C4D_IMGALPHA_INVIMAGE", 15, 0);
    t.addInt("C4D_IMGALPHA_USEALPHA", 15, 0);
    t.addInt("C4D_IMGALPHA_INVALPHA", 15, 0);
    t.addInt("C4D_IMGALPHA_ALPFRMRGB", 15, 0);
    t.addInt("C4D_SHIMAGE_BLUROFFSET", 14, 0);
    t.addInt("C4D_SHIMAGE_BLURSCALE", 14, 0);
    t.addText("C4D_SHIMAGE_FILE", 14, "vlt_refstrength");
    t.addText("C4D_SHIMAGE_SAMPLING", 14, "MIP");
    t.addInt("C4D_SHIMAGE_EXPOSURE", 14, 0);
    t.addInt("C4D_SHIMAGE_HDRGAMMA", 14, 1);
    t.addInt("C4D_SHIMAGE_BLACKPOINT", 14, 0);
    t.addInt("C4D_SHIMAGE_WHITEPOINT", 14, 1);
    t.addInt("C4D_SHIMAGE_ALPHAONLY", 14, 0);
    t.addInt("C4D_SHIMAGE_MIRRORX", 14, 0);
    t.addInt("C4D_SHIMAGE_MIRRORY", 14, 0);
    t.addInt("C4D_RLRSS_REFCOLORED", 13, 0);
    t.addText("C4D_REFLAYER_RLSS", 6, "16");
    t.addInt("C4D_RLSSS_SPESTRENGTH", 16, 0);
    t.addInt("C4D_RLSSS_SPECOLORED", 16, 0);
    t.addText("C4D_REFLAYER_RLBS", 6, "17");
    t.addInt("C4D_RLBSS_BUSTRENGTH", 17, 1);
    t.addText("C4D_RLBSS_BUMODE", 17, "Default");
    t.addDouble("C4D_RLBSS_BUCSTRENGTH", 17, 0.2);
    t.addInt("C4D_RLBSS_BUMIPFALLOFF", 17, 1);
    t.addText("C4D_RLBSS_BUMETHOD", 17, "Tangent");
    t.addInt("C4D_RLBSS_BUCSTRENGTH2", 17, 1);
    t.addInt("C4D_RLBSS_BUFLIPXRED", 17, 0);
    t.addInt("C4D_RLBSS_BUFLIPYGREEN", 17, 0);
    t.addInt("C4D_RLBSS_BUFLIPZBLUE", 17, 0);
    t.addInt("C4D_RLBSS_BUSWAPYZYUP", 17, 0);
    t.addText("C4D_REFLAYER_RLCO", 6, "18");
    t.addVector("C4D_RLCOLOR_COLOR", 18, GdlVector("tmp_C4D_RLCOLOR_COLOR_18", 1.0, 1.0, 1.0));
    t.addInt("C4D_RLCOLOR_BRIGHTNESS", 18, 1);
    t.addText("C4D_RLCOLOR_MIXMODE", 18, "Normal");
    t.addInt("C4D_RLCOLOR_MIXSTRENGTH", 18, 1);
    t.addText("C4D_REFLAYER_RLMA", 6, "19");
    t.addVector("C4D_RLMASK_COLOR", 19, GdlVector("tmp_C4D_RLMASK_COLOR_19", 1.0, 1.0, 1.0));
    t.addText("C4D_RLMASK_MIXMODE", 19, "Normal");
    t.addInt("C4D_RLMASK_MIXSTRENGTH", 19, 1);
    t.addText("C4D_REFLAYER_RLAN", 6, "20");
    t.addText("C4D_RLANISO_REPROJ", 20, "None");
    t.addInt("C4D_RLANISO_SCALE", 20, 1);
    t.addInt("C4D_RLANISO_ANGLE", 20, 0);
    t.addInt("C4D_RLANISO_OFFSETU", 20, 0);
    t.addInt("C4D_RLANISO_OFFSETV", 20, 0);
    t.addText("C4D_RLANISO_PATTERN", 20, "None");
    t.addInt("C4D_RLANISO_MAXANGLE", 20, 90);
    t.addText("C4D_RLANISO_MIRROR", 20, "None");
    t.addText("C4D_RLANISO_SCRATCHES", 20, "None");
    t.addDouble("C4D_RLANISO_ANISOTROPY", 20, 0.25);
    t.addInt("C4D_RLANISO_ORIENTATION", 20, 0);
    t.addInt("C4D_RLANISO_PRIAMPLITUDE", 20, 1);
    t.addInt("C4D_RLANISO_PRIMARYSCALE", 20, 1);
    t.addInt("C4D_RLANISO_PRIMARYLENGTH", 20, 1);
    t.addInt("C4D_RLANISO_PRIATT", 20, 1);
    t.addInt("C4D_RLANISO_SECAMPLITUDE", 20, 1);
    t.addInt("C4D_RLANISO_SECSCALE", 20, 1);
    t.addInt("C4D_RLANISO_SECLENGTH", 20, 1);
    t.addInt("C4D_RLANISO_SECATT", 20, 1);
    t.addText("C4D_REFLAYER_RLCL", 6, "21");
    t.addText("C4D_RLCLOTH_PRESET", 21, "Custom");
    t.addText("C4D_RLCLOTH_PATTERN", 21, "WoolGabardine");
    t.addText("C4D_RLCLOTH_QUALITY", 21, "Medium");
    t.addInt("C4D_RLCLOTH_ORIENTATION", 21, 0);
    t.addInt("C4D_RLCLOTH_SCALEU", 21, 1);
    t.addInt("C4D_RLCLOTH_SCALEV", 21, 1);
    t.addDouble("C4D_RLCLOTH_HIGHLIGHTS", 21, 0.5);
    t.addVector("C4D_RLCLOTH_DIFFUSEWARP", 21,
                GdlVector("tmp_C4D_RLCLOTH_DIFFUSEWARP_21", 0.084, 0.097, 0.127));
    t.addVector("C4D_RLCLOTH_DIFFUSEWEFT", 21,
                GdlVector("tmp_C4D_RLCLOTH_DIFFUSEWEFT_21", 0.407, 0.398, 0.441));
    t.addVector("C4D_RLCLOTH_SPECULARWARP", 21,
                GdlVector("tmp_C4D_RLCLOTH_SPECULARWARP_21", 0.155, 0.177, 0.196));
    t.addVector("C4D_RLCLOTH_SPECULARWEFT", 21,
                GdlVector("tmp_C4D_RLCLOTH_SPECULARWEFT_21", 0.629, 0.629, 0.629));
    t.addInt("C4D_RLCLOTH_SMOOTHING", 21, 0);
    t.addDouble("C4D_RLCLOTH_SCAUNIFORM", 21, 0.01);
    t.addInt("C4D_RLCLOTH_SCAFORWARD", 21, 4);
    t.addInt("C4D_RLCLOTH_NOISESTRENGTH", 21, 1);
    t.addDouble("C4D_RLCLOTH_NOISESCALE", 21, 0.3);
    t.addDouble("C4D_RLCLOTH_YARNNOISEWARP", 21, 0.25);
    t.addDouble("C4D_RLCLOTH_YARNNOISEWEFT", 21, 0.5);
    t.addDouble("C4D_RLCLOTH_YARNNOISESCALE", 21, 0.1);
    t.addText("C4D_REFLAYER_RLFR", 6, "22");
    t.addText("C4D_RLFRESNEL_FRESNEL", 22, "Dielectric");
    t.addInt("C4D_RLFRESNEL_STRENGTH", 22, 1);
    t.addText("C4D_RLFRESNEL_PRESET", 22, "Custom");
    t.addDouble("C4D_RLFRESNEL_IOR", 22, 1.3);
    t.addText("C4D_RLFRESNEL_PRESET2", 22, "Custom");
    t.addDouble("C4D_RLFRESNEL_IOR2", 22, 1.35);
    t.addInt("C4D_RLFRESNEL_ABSORPTION", 22, 2);
    t.addInt("C4D_RLFRESNEL_INVERT", 22, 0);
    t.addInt("C4D_RLFRESNEL_OPAQUE", 22, 0);
    t.addText("C4D_REFLAYER_RLSA", 6, "23");
    t.addInt("C4D_RLSAMPLING_SAMSUB", 23, 4);
    t.addInt("C4D_RLSAMPLING_CLAMPSEC", 23, 8);
    t.addDouble("C4D_RLSAMPLING_CUTOFF", 23, 0.001);
    t.addVector("C4D_RLSAMPLING_EXITCOLOR", 23, GdlVector("tmp_C4D_RLSAMPLING_EXITCOLOR_23", 0.0, 0.0, 0.0));
    t.addInt("C4D_RLSAMPLING_DISTEDIM", 23, 0);
    t.addInt("C4D_RLSAMPLING_DISTANCE", 23, 1);
    t.addInt("C4D_RLSAMPLING_FALLOFF", 23, 0);
    t.addVector("C4D_RLSAMPLING_DISTCOLOR", 23, GdlVector("tmp_C4D_RLSAMPLING_DISTCOLOR_23", 0.0, 0.0, 0.0));
    // A second layer hangs from the same list 5 under index 24; its parts use 30 and 35.
    t.addText("C4D_RLS_REFLAYERT", 5, "24");
    t.addText("C4D_REFLAYERT_TYPE", 24, "ReflectionLegacy");
    t.addText("C4D_REFLAYERT_RLSS", 24, "30");
    t.addInt("C4D_RLSSS_SPESTRENGTH", 30, 0);
    t.addText("C4D_REFLAYERT_RLCL", 24, "35");
    t.addText("C4D_RLCLOTH_PRESET", 35, "Custom");
    t.addVector(
        "C4D_RLCLOTH_DIFFUSEWARP", 35,
        GdlVector("tmp_C4D_RLCLOTH_DIFFUSEWARP_35", 0.08378237148858, 0.09730459484903, 0.1269973305655));
    t.addVector(
        "C4D_RLCLOTH_DIFFUSEWEFT", 35,
        GdlVector("tmp_C4D_RLCLOTH_DIFFUSEWEFT_35", 0.4068782295246, 0.3977975862552, 0.4409027442418));
    t.addVector(
        "C4D_RLCLOTH_SPECULARWARP", 35,
        GdlVector("tmp_C4D_RLCLOTH_SPECULARWARP_35", 0.1551052071294, 0.1768552385167, 0.1960684829001));
    t.addVector(
        "C4D_RLCLOTH_SPECULARWEFT", 35,
        GdlVector("tmp_C4D_RLCLOTH_SPECULARWEFT_35", 0.6291123786684, 0.6291123786684, 0.6291123786684));
    // The bump channel's image (38) is filled with the same alpha image as 42 by FillFromTexture.
    t.addInt("C4D_CHBUM_STATE", 1);
    t.addInt("C4D_CHBUM_STRENGTH", 1);
    t.addInt("C4D_CHBUM_PARALLAXOFFSET", 1);
    t.addInt("C4D_CHBUM_PARALLAXSAMPLES", 16);
    t.addText("C4D_CHBUM_TEXTURE", "38");
    t.addText("C4D_SHIMAGE_FILE", 38, "vlt_bump");
    t.addInt("C4D_CHNOR_STATE", 1);
    t.addText("C4D_CHNOR_TEXTURE", "40");
    t.addText("C4D_SHIMAGE_FILE", 40, "vlt_normal");
    t.addText("C4D_CHALP_TEXTURE", "42");
    t.addText("C4D_SHIMAGE_FILE", 42, "vlt_alpha");
    t.addDouble("C4D_CHGLO_RADIUS", 0.1);
    t.addDouble("C4D_CHDIS_HEIGHT", 0.003);
    t.addInt("C4D_CHDIS_SUBDIVISION", 1);
    t.addInt("C4D_CHDIS_LEVEL", 8);
    t.addInt("C4D_CHDIS_ROUNDCONTOUR", 0);
    t.addInt("C4D_CHDIS_MAPROUNDED", 0);

    // Only the image names are written between backticks.
    for (const int index : imageIndexes)
        Find<GS::UniString>(*this, "C4D_SHIMAGE_FILE", index).backticks = true;
}

// The pointers point into parameters_ and stay valid as long as this definition lives, since no
// entry is added or removed after construction. The order matters: WriteMasterScript declares the
// arrays in this order, before any entry refers to them.
std::vector<const GdlParameter<GdlVector>*> MaterialDefinition::GetVectorParameters() const {
    std::vector<const GdlParameter<GdlVector>*> vectors;
    for (const auto& entry : parameters_) {
        if (const auto* parameter = std::get_if<GdlParameter<GdlVector>>(&entry))
            vectors.push_back(parameter);
    }
    return vectors;
}

// Returns a reference into the table, not a copy; it reflects any later SetImageFile on the same
// index.
const GdlParameter<GS::UniString>& MaterialDefinition::GetImageFile(int index) const {
    return Find<GS::UniString>(*this, "C4D_SHIMAGE_FILE", index);
}

// Replaces only the value; the entry keeps its place and, for the indexes in imageIndexes, the
// backticks set by the constructor.
void MaterialDefinition::SetImageFile(int index, const GS::UniString& imageName) {
    Find<GS::UniString>(*this, "C4D_SHIMAGE_FILE", index).SetValue(imageName);
}

// Both sizes live in entries without an index.
void MaterialDefinition::SetChannelSize(double horizontal, double vertical) {
    Find<double>(*this, "C4D_CHSIZE_HORSIZE", std::nullopt).SetValue(horizontal);
    Find<double>(*this, "C4D_CHSIZE_VERSIZE", std::nullopt).SetValue(vertical);
}

void MaterialDefinition::FillFromTexture(const veltrano::models::MetaFile& meta,
                                         const GS::UniString& displayName, const GS::UniString& partName) {
    // Colour: six hexadecimal digits, two each for red, green and blue. Whatever std::stoi refuses ends the
    // import; a value that it accepts is used as it reads (a short "ABC" gives 0, 10, 188).
    if (meta.MainColorHex.value.has_value()) {
        // Example: "C86432" reads as 0xC86432, giving red 200, green 100, blue 50.
        GS::UniString hex = *meta.MainColorHex.value;
        hex.SetToUpperCase();
        // Base 16 lets std::stoi skip leading space, accept a "0x" prefix and a sign, and stop at
        // the first character that is not a digit. So "-1" gives -1, and its low bytes make red,
        // green and blue 255 each; "12G4" reads only "12".
        const int value = std::stoi(hex.ToCStr(), nullptr, 16);
        // Only the low 24 bits count: bits above them, from a longer hex text, are masked away.
        red = (value >> 16) & 0xFF;
        green = (value >> 8) & 0xFF;
        blue = value & 0xFF;
        // The fill name is set only together with a colour; without MainColorHex it keeps whatever
        // it held, which a fresh definition leaves empty.
        fillName = displayName;
    }

    // The alpha image serves the alpha and the bump channel alike.
    const struct {
        // Picks the package's file for the slot; FindFirst takes the first file it accepts.
        bool (*accepts)(const veltrano::models::File*);
        // The C4D_SHIMAGE_FILE index whose name the chosen file replaces.
        int index;
    } images[] = {
        {IsAoTexture, 3},      {IsDiffuseTexture, 1}, {IsAlphaTexture, 42},
        {IsNormalTexture, 40}, {IsAlphaTexture, 38},
    };
    // Each slot is looked up on its own, so one file may fill two slots, as the alpha image does
    // for 42 and 38. A slot whose predicate finds no file, or a file without a Filename, keeps its
    // default name.
    for (const auto& image : images) {
        // FindFirst hands over an owned copy that is freed at the end of each pass.
        const std::unique_ptr<veltrano::models::File> file = meta.Files.FindFirst(image.accepts);
        if (file != nullptr && file->Filename.value.has_value())
            SetImageFile(image.index, IO::Name(*file->Filename.value).GetBase());
    }

    // Replaced on every call, unlike the colour and the fill name.
    materialName = partName;

    // Width and height are taken one by one: an albedo with a width but no height changes only the
    // horizontal size, leaving the vertical one at its default 2.97 or at the last value set.
    if (const auto albedo = meta.Files.FindFirst(IsAlbedoTexture)) {
        if (albedo->Width.value.has_value())
            Find<double>(*this, "C4D_CHSIZE_HORSIZE", std::nullopt).SetValue(*albedo->Width.value);
        if (albedo->Height.value.has_value())
            Find<double>(*this, "C4D_CHSIZE_VERSIZE", std::nullopt).SetValue(*albedo->Height.value);
    }

    // Without a hatch there is no fill to refer to, whatever the colour step decided.
    if (meta.Files.FindFirst(IsVectorHatch) == nullptr)
        fillName.reset();
}
