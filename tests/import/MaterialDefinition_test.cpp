/*
 * Checks the MaterialDefinition parameter table and how it is filled from package metadata.
 * GetParameters yields a fixed list of 177 entries, each a variant holding an int, double, text or
 * vector GdlParameter. The setters and FillFromTexture change values in place without adding or
 * removing entries. Image entries are reached by index through GetImageFile and SetImageFile, and
 * vector entries through GetVectorParameters. FillFromTexture reads the colour hex, the typed
 * package files and their sizes, and leaves every entry the package does not supply at its
 * default.
 */
#include "import/MaterialDefinition.hpp"

#include "import/TextureFixture.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

// Flattens one variant entry into plain fields, so tests can count and compare entries without
// visiting them again.
struct EntrySummary {
    std::string name;
    std::optional<int> index;
    bool backticks;
    std::size_t kind; // 0 int, 1 double, 2 text, 3 vector
};

// Besides collecting summaries, this checks that every default entry holds a value, since an entry
// without a value writes nothing in the script.
std::vector<EntrySummary> Summaries(const MaterialDefinition& material) {
    std::vector<EntrySummary> summaries;
    for (const auto& entry : material.GetParameters()) {
        std::visit(
            [&](const auto& parameter) {
                EXPECT_TRUE(parameter.value.has_value()) << parameter.name.ToCStr();
                summaries.push_back(
                    {parameter.name.ToCStr(), parameter.index, parameter.backticks, entry.index()});
            },
            entry);
    }
    return summaries;
}

} // namespace

TEST(MaterialDefinition, AFreshDefinitionHoldsTheDefaults) {
    const MaterialDefinition material;
    EXPECT_FALSE(material.fillName.has_value());
    EXPECT_EQ(material.materialName, "VLT2");
    EXPECT_EQ(material.red, 100);
    EXPECT_EQ(material.green, 100);
    EXPECT_EQ(material.blue, 100);

    const auto summaries = Summaries(material);
    // The table size is fixed at 177, and the kind counts below add up to it: 91 + 16 + 57 + 13.
    ASSERT_EQ(summaries.size(), 177u);
    // The first and last entries match the first and last lines of the script's ADDITIONAL_DATA
    // block.
    EXPECT_EQ(summaries.front().name, "C4D_VER_MAIN");
    EXPECT_EQ(summaries.back().name, "C4D_CHDIS_MAPROUNDED");

    std::size_t kinds[4] = {};
    std::vector<int> backtickIndexes;
    for (const auto& summary : summaries) {
        ++kinds[summary.kind];
        if (summary.backticks) {
            EXPECT_EQ(summary.name, "C4D_SHIMAGE_FILE");
            EXPECT_EQ(summary.kind, 2u);
            // value() throws if a backticked entry has no index, which fails the test.
            backtickIndexes.push_back(summary.index.value());
        }
    }
    EXPECT_EQ(kinds[0], 91u);
    EXPECT_EQ(kinds[1], 16u);
    EXPECT_EQ(kinds[2], 57u);
    EXPECT_EQ(kinds[3], 13u);
    // Exactly the seven image entries, in table order, write their values between backticks.
    EXPECT_EQ(backtickIndexes, (std::vector<int>{1, 3, 8, 14, 38, 40, 42}));
}

TEST(MaterialDefinition, GivesTheVectorEntriesInOrder) {
    const MaterialDefinition material;
    std::vector<std::string> names;
    // The order matches the DIM blocks at the start of the written script.
    for (const auto* vector : material.GetVectorParameters())
        names.push_back(vector->value->name.ToCStr());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "tmp_C4D_CHCOL_COLOR", "tmp_C4D_RLCOLOR_COLOR_18", "tmp_C4D_RLMASK_COLOR_19",
                         "tmp_C4D_RLCLOTH_DIFFUSEWARP_21", "tmp_C4D_RLCLOTH_DIFFUSEWEFT_21",
                         "tmp_C4D_RLCLOTH_SPECULARWARP_21", "tmp_C4D_RLCLOTH_SPECULARWEFT_21",
                         "tmp_C4D_RLSAMPLING_EXITCOLOR_23", "tmp_C4D_RLSAMPLING_DISTCOLOR_23",
                         "tmp_C4D_RLCLOTH_DIFFUSEWARP_35", "tmp_C4D_RLCLOTH_DIFFUSEWEFT_35",
                         "tmp_C4D_RLCLOTH_SPECULARWARP_35", "tmp_C4D_RLCLOTH_SPECULARWEFT_35"}));
    // Entry 9 is the first _35 cloth vector. The script shows its exact values rounded to six
    // decimals: 0.083782, 0.097305 and 0.126997.
    const GdlVector& warp = *material.GetVectorParameters()[9]->value;
    EXPECT_EQ(warp.x, 0.08378237148858);
    EXPECT_EQ(warp.y, 0.09730459484903);
    EXPECT_EQ(warp.z, 0.1269973305655);
}

TEST(MaterialDefinition, DefaultImageNamesAreDistinctAndWithoutExtension) {
    const MaterialDefinition material;
    std::set<std::string> names;
    // Distinct names matter because each one becomes a file_dependence line. Having no dot means
    // the default names carry no extension.
    for (const int index : MaterialDefinition::imageIndexes) {
        const auto& image = material.GetImageFile(index);
        EXPECT_EQ(image.index, index);
        EXPECT_TRUE(image.backticks);
        const std::string name = image.value.value().ToCStr();
        EXPECT_FALSE(name.empty());
        EXPECT_EQ(name.find('.'), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 7u);
}

TEST(MaterialDefinition, SettersChangeValuesButNeverTheSet) {
    MaterialDefinition material;
    material.SetImageFile(40, "G_normal");
    material.SetChannelSize(0.5, 0.25);
    EXPECT_EQ(material.GetImageFile(40).value, GS::UniString("G_normal"));
    EXPECT_EQ(material.GetParameters().size(), 177u);
    // Positions 2 and 3 hold the horizontal and vertical channel size, right after the two version
    // entries.
    EXPECT_EQ(std::get<GdlParameter<double>>(material.GetParameters()[2]).value, 0.5);
    EXPECT_EQ(std::get<GdlParameter<double>>(material.GetParameters()[3]).value, 0.25);
    // Index 9 belongs to an alpha shader, not to an image entry.
    EXPECT_THROW(material.GetImageFile(9), std::out_of_range);
    // Only the seven image indexes are accepted; index 2 is refused like index 9, and the failed
    // calls leave the table at 177 entries.
    EXPECT_THROW(material.SetImageFile(2, "x"), std::out_of_range);
    EXPECT_EQ(material.GetParameters().size(), 177u);
}

namespace {

const GS::UniString g = "5A1C0E2B-7D3F-4E21-9B8A-0C6D5E4F3A21";

MaterialDefinition Filled(const veltrano::models::MetaFile& meta) {
    MaterialDefinition material;
    material.FillFromTexture(meta, "Half bond - 210x50 - 12.00-10.00", "Brick_" + g);
    return material;
}

// value() throws if the image entry is empty, so each lookup also checks that a value is present.
GS::UniString Image(const MaterialDefinition& material, int index) {
    return material.GetImageFile(index).value.value();
}

// std::get throws bad_variant_access if the entry at that position does not hold a double.
double Size(const MaterialDefinition& material, std::size_t position) {
    return std::get<GdlParameter<double>>(material.GetParameters()[position]).value.value();
}

} // namespace

TEST(FillFromTexture, ReadsTheColourFromMainColorHex) {
    struct ColourCase {
        const char* hex;
        int red, green, blue;
    };
    // Accepted forms include either case, an optional 0x prefix, leading whitespace, and a stop at
    // the first non-hex character. Red, green and blue come from the low 24 bits: ABC is 0x000ABC,
    // giving 0, 10 and 188. 1A0B1C2 keeps A0B1C2, and -1 and 7FFFFFFF give all ones, 255 each.
    const ColourCase cases[] = {
        {"a0b1c2", 160, 177, 194},   {"A0B1C2", 160, 177, 194},   {"ABC", 0, 10, 188},
        {"0xA0B1C2", 160, 177, 194}, {"0Xa0b1c2", 160, 177, 194}, {" \t00ff00", 0, 255, 0},
        {"12G456", 0, 0, 18}, // reading stops at the first character that is no hexadecimal digit
        {"-1", 255, 255, 255},       {"7FFFFFFF", 255, 255, 255}, {"1A0B1C2", 160, 177, 194},
    };
    for (const auto& c : cases) {
        auto meta = gdltest::TextureMeta();
        meta.MainColorHex.Set(c.hex);
        const MaterialDefinition material = Filled(meta);
        EXPECT_EQ(material.red, c.red) << c.hex;
        EXPECT_EQ(material.green, c.green) << c.hex;
        EXPECT_EQ(material.blue, c.blue) << c.hex;
        // A colour together with the package's hatch file yields the fill name passed in.
        EXPECT_EQ(material.fillName, GS::UniString("Half bond - 210x50 - 12.00-10.00")) << c.hex;
    }
}

TEST(FillFromTexture, RefusesAColourThatIsNoHexadecimalNumber) {
    struct BadCase {
        const char* hex;
        bool outOfRange;
    };
    // FFFFFFFF is refused as out of range although 7FFFFFFF is accepted. Text that does not start
    // with a hex digit is an invalid argument.
    const BadCase cases[] = {
        {"#A0B1C2", false}, {"", false}, {"xyz", false}, {"FFFFFFFF", true}, {"100000000", true}};
    for (const auto& c : cases) {
        auto meta = gdltest::TextureMeta();
        meta.MainColorHex.Set(c.hex);
        MaterialDefinition material;
        if (c.outOfRange)
            EXPECT_THROW(material.FillFromTexture(meta, "d", "p"), std::out_of_range) << c.hex;
        else
            EXPECT_THROW(material.FillFromTexture(meta, "d", "p"), std::invalid_argument) << c.hex;
    }
}

TEST(FillFromTexture, PutsTheTexturesValuesInPlace) {
    const MaterialDefinition material = Filled(gdltest::TextureMeta());
    EXPECT_EQ(material.materialName, "Brick_" + g);
    EXPECT_EQ(Image(material, 1), g + "_diffuse");
    EXPECT_EQ(Image(material, 3), g + "_ao");
    EXPECT_EQ(Image(material, 40), g + "_normal");
    // The first alpha image in Files order serves both the alpha and the bump channel.
    EXPECT_EQ(Image(material, 42), g + "_alpha");
    EXPECT_EQ(Image(material, 38), g + "_alpha");
    // No package supplies these two.
    EXPECT_EQ(Image(material, 8), MaterialDefinition().GetImageFile(8).value.value());
    EXPECT_EQ(Image(material, 14), MaterialDefinition().GetImageFile(14).value.value());
    // The package's sizes land unchanged in positions 2 and 3.
    EXPECT_EQ(Size(material, 2), 0.215);
    EXPECT_EQ(Size(material, 3), 0.0651);
    EXPECT_EQ(material.GetParameters().size(), 177u);
}

TEST(FillFromTexture, WithoutColourThereIsNoFillAndWithoutHatchNeither) {
    auto noColour = gdltest::TextureMeta();
    // Without a colour the grey default of 100 stays, and no fill is set even though the hatch
    // file is present.
    noColour.MainColorHex.value.reset();
    const MaterialDefinition grey = Filled(noColour);
    EXPECT_EQ(grey.red, 100);
    EXPECT_EQ(grey.green, 100);
    EXPECT_EQ(grey.blue, 100);
    EXPECT_FALSE(grey.fillName.has_value());

    auto noHatch = gdltest::TextureMeta();
    GS::Array<veltrano::models::File> files;
    for (const auto& file : noHatch.Files.items) {
        // Drops every file of the hatch type, comparing the type without regard to case.
        if (!file.Type.value->IsEqual("vector hatch single", GS::CaseInsensitive))
            files.Push(file);
    }
    noHatch.Files.Set(files);
    const MaterialDefinition unfilled = Filled(noHatch);
    // The colour is still read, but without a hatch file no fill name is set.
    EXPECT_EQ(unfilled.red, 160);
    EXPECT_FALSE(unfilled.fillName.has_value());
}

TEST(FillFromTexture, AnImageOrSizeThatThePackageDoesNotSupplyKeepsItsDefault) {
    const MaterialDefinition defaults;
    veltrano::models::MetaFile meta;
    // A fresh MetaFile has no colour, so red stays 100 and there is no fill.
    meta.Files.Set({
        gdltest::PackageFile("diffuse texture", std::nullopt),              // no Filename
        gdltest::PackageFile("diffuse texture", GS::UniString("late.jpg")), // only the first file counts
        gdltest::PackageFile("albedo texture", GS::UniString("albedo.jpg"), std::nullopt, 0.5),
        gdltest::PackageFile("normal texture", GS::UniString("n.v2.jpg")),
        gdltest::PackageFile("normal texture extra", GS::UniString("other.jpg")), // Type compared whole
    });
    const MaterialDefinition material = Filled(meta);
    for (const int index : {1, 3, 8, 14, 38, 42})
        EXPECT_EQ(Image(material, index), Image(defaults, index)) << index;
    // Only the last extension is removed: n.v2.jpg becomes n.v2.
    EXPECT_EQ(Image(material, 40), "n.v2");
    EXPECT_EQ(Size(material, 2), Size(defaults, 2));
    // The 0.5 from the albedo entry sets only the vertical size, while the horizontal size keeps
    // its default.
    EXPECT_EQ(Size(material, 3), 0.5);
    EXPECT_FALSE(material.fillName.has_value());
    EXPECT_EQ(material.red, 100);
}
