#pragma once

#include "import/GdlParameter.hpp"
#include "import/GdlVector.hpp"
#include "models/MetaFile.hpp"

#include "GSRoot/UniString.hpp"

#include <array>
#include <optional>
#include <variant>
#include <vector>

// One render parameter of any of the four kinds.
using MaterialParameter = std::variant<GdlParameter<int>, GdlParameter<double>, GdlParameter<GS::UniString>,
                                       GdlParameter<GdlVector>>;

// The render material that a generated library part defines: its name, its surface colour, the fill it
// refers to and its 177 render parameters. The set and the order of the parameters are fixed at
// construction; only values change afterwards.
class MaterialDefinition {
public:
    // Indexes of the seven image entries (C4D_SHIMAGE_FILE), in the order of the script's file
    // dependences. 8 and 14 are images no package supplies; they keep their default names.
    static constexpr std::array<int, 7> imageIndexes = {1, 3, 8, 14, 38, 40, 42};
    static constexpr std::size_t parameterCount = 177;

    MaterialDefinition();

    // Puts one texture's values in place: colour and fill name from MainColorHex, the image names of
    // the package's files, the material name, the channel size from the albedo image; the fill name is
    // dropped when the package has no hatch. An image or size that the package does not supply keeps its
    // default. Throws when MainColorHex is no hexadecimal number (std::invalid_argument) or does not fit
    // 32 signed bits (std::out_of_range); the caller then abandons the library part.
    void FillFromTexture(const veltrano::models::MetaFile& meta, const GS::UniString& displayName,
                         const GS::UniString& partName);

    const std::vector<MaterialParameter>& GetParameters() const { return parameters_; }
    // The vector entries in parameter order.
    std::vector<const GdlParameter<GdlVector>*> GetVectorParameters() const;
    // The image entry with the given index; throws std::out_of_range for an index not in imageIndexes.
    const GdlParameter<GS::UniString>& GetImageFile(int index) const;
    void SetImageFile(int index, const GS::UniString& imageName);
    void SetChannelSize(double horizontal, double vertical);

    std::optional<GS::UniString> fillName;
    GS::UniString materialName = "VLT2";
    std::optional<int> red = 100;
    std::optional<int> green = 100;
    std::optional<int> blue = 100;

private:
    // The entry of that kind, name and index; throws std::out_of_range when there is none.
    template <typename T, typename Self>
    static auto& Find(Self& self, const GS::UniString& name, std::optional<int> index);

    std::vector<MaterialParameter> parameters_;
};
