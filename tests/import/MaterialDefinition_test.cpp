#include "import/MaterialDefinition.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <variant>

namespace {

struct EntrySummary {
    std::string name;
    std::optional<int> index;
    bool backticks;
    std::size_t kind; // 0 int, 1 double, 2 text, 3 vector
};

std::vector<EntrySummary> Summaries(const MaterialDefinition& material) {
    std::vector<EntrySummary> summaries;
    for (const auto& entry : material.GetParameters()) {
        std::visit(
            [&](const auto& parameter) {
                EXPECT_TRUE(parameter.value.has_value()) << parameter.name.ToCStr();
                summaries.push_back({parameter.name.ToCStr(), parameter.index, parameter.backticks, entry.index()});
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
    ASSERT_EQ(summaries.size(), 177u);
    EXPECT_EQ(summaries.front().name, "C4D_VER_MAIN");
    EXPECT_EQ(summaries.back().name, "C4D_CHDIS_MAPROUNDED");

    std::size_t kinds[4] = {};
    std::vector<int> backtickIndexes;
    for (const auto& summary : summaries) {
        ++kinds[summary.kind];
        if (summary.backticks) {
            EXPECT_EQ(summary.name, "C4D_SHIMAGE_FILE");
            EXPECT_EQ(summary.kind, 2u);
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
    for (const auto* vector : material.GetVectorParameters())
        names.push_back(vector->value->name.ToCStr());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "tmp_C4D_CHCOL_COLOR", "tmp_C4D_RLCOLOR_COLOR_18", "tmp_C4D_RLMASK_COLOR_19",
                         "tmp_C4D_RLCLOTH_DIFFUSEWARP_21", "tmp_C4D_RLCLOTH_DIFFUSEWEFT_21",
                         "tmp_C4D_RLCLOTH_SPECULARWARP_21", "tmp_C4D_RLCLOTH_SPECULARWEFT_21",
                         "tmp_C4D_RLSAMPLING_EXITCOLOR_23", "tmp_C4D_RLSAMPLING_DISTCOLOR_23",
                         "tmp_C4D_RLCLOTH_DIFFUSEWARP_35", "tmp_C4D_RLCLOTH_DIFFUSEWEFT_35",
                         "tmp_C4D_RLCLOTH_SPECULARWARP_35", "tmp_C4D_RLCLOTH_SPECULARWEFT_35"}));
    const GdlVector& warp = *material.GetVectorParameters()[9]->value;
    EXPECT_EQ(warp.x, 0.08378237148858);
    EXPECT_EQ(warp.y, 0.09730459484903);
    EXPECT_EQ(warp.z, 0.1269973305655);
}

TEST(MaterialDefinition, DefaultImageNamesAreDistinctAndWithoutExtension) {
    const MaterialDefinition material;
    std::set<std::string> names;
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
    EXPECT_EQ(std::get<GdlParameter<double>>(material.GetParameters()[2]).value, 0.5);
    EXPECT_EQ(std::get<GdlParameter<double>>(material.GetParameters()[3]).value, 0.25);
    // Index 9 belongs to an alpha shader, not to an image entry.
    EXPECT_THROW(material.GetImageFile(9), std::out_of_range);
    EXPECT_THROW(material.SetImageFile(2, "x"), std::out_of_range);
    EXPECT_EQ(material.GetParameters().size(), 177u);
}
