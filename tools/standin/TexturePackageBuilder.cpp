/*
 * Draws a half-brick bond in pixels and turns a package's metadata JSON into a ZIP of its named
 * files. BuildTexturePackage parses the document, then walks its Files in order, filling each with
 * the hatch text or with RoleImage's picture, whose pixel function combines InJoint, Grain and
 * Shade and is handed to zvtest::MakeJpeg. No randomness or clock is involved, so the same input
 * gives the same bytes.
 */
#include "standin/TexturePackageBuilder.hpp"

#include "testing/ZipTestArchives.hpp"

#include <rapidjson/document.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace standin {
namespace {

using zvtest::Rgb;

// The bond in pixels: a brick 20 wide and 5 high, joints of 2 and 1, every other course shifted by half
// a brick.
constexpr int brickPitch = 22;
constexpr int brickWidth = 20;
constexpr int coursePitch = 6;
constexpr int brickHeight = 5;

// True for mortar pixels: a row at offset 5 of its 6-row course is bed joint, and a column is
// perpend joint at offsets 20 and 21 of the 22-pixel pitch after odd courses shift by 11; for
// example x 9 in row 6 (course 1) gives (9+11)%22 = 20, a joint.
bool InJoint(int x, int y) {
    const int course = y / coursePitch;
    const int shift = (course % 2) * (brickPitch / 2);
    return y % coursePitch >= brickHeight || (x + shift) % brickPitch >= brickWidth;
}

// A little unevenness, always the same, so that the pictures are not flat colour.
int Grain(int x, int y) {
    // For non-negative x and y this ranges from -4 to 4; x 0, y 1 gives 17%9-4 = 4.
    return (x * 31 + y * 17) % 9 - 4;
}

Rgb Shade(Rgb colour, int amount) {
    return Rgb{colour.red + amount, colour.green + amount, colour.blue + amount};
}

const Rgb mortar{190, 186, 178};

} // namespace

std::string HalfBrickBondHatch() {
    return ";Veltrano vector hatch\n"
           ";Half-brick bond 210x50, joints 12 and 10 mm\n"
           ";Units: metre\n"
           "bed, 0, 0, 0.22, 0, 0, 0.062, 1\n"
           "perpend even, 0, 0, 0, 0.124, 0.22, 0, 0.5\n"
           "perpend odd, 0.11, 0.062, 0, 0.124, 0.22, 0, 0.5\n";
}

// The role is lowercased once, so the comparisons below match any case; an unknown role throws
// before any picture is made.
std::string RoleImage(const GS::UniString& role, int width, int height, Rgb brick) {
    const GS::UniString kind = role.ToLowerCase();
    std::function<Rgb(int, int)> pixel;
    if (kind == "diffuse texture") {
        pixel = [brick](int x, int y) { return InJoint(x, y) ? mortar : Shade(brick, 2 * Grain(x, y)); };
    } else if (kind == "albedo texture") {
        pixel = [brick](int x, int y) { return InJoint(x, y) ? mortar : brick; };
    } else if (kind == "ao texture") {
        pixel = [](int x, int y) {
            return InJoint(x, y) ? Rgb{96, 96, 96} : Shade(Rgb{236, 236, 236}, Grain(x, y));
        };
    } else if (kind == "alpha texture") {
        pixel = [](int x, int y) { return InJoint(x, y) ? Rgb{40, 40, 40} : Rgb{255, 255, 255}; };
    } else if (kind == "normal texture") {
        pixel = [](int x, int y) { return InJoint(x, y) ? Rgb{128, 128, 200} : Rgb{128, 128, 255}; };
    } else {
        throw std::invalid_argument("no picture for the role \"" + role.ToUtf8() + "\"");
    }
    return zvtest::MakeJpeg(width, height, pixel);
}

std::string BuildTexturePackage(const std::string& metadata, Rgb brick, bool withMetadata) {
    rapidjson::Document document;
    document.Parse(metadata.c_str(), metadata.size());
    if (document.HasParseError() || !document.IsObject())
        throw std::invalid_argument("a package's metadata must be one JSON object");
    const auto text = [](const rapidjson::Value& file, const char* key) -> std::optional<std::string> {
        const auto member = file.FindMember(key);
        if (member == file.MemberEnd() || !member->value.IsString())
            return std::nullopt;
        return std::string(member->value.GetString(), member->value.GetStringLength());
    };
    // Only a JSON integer counts: a missing key, a string or a number written as 64.0 gives the
    // fallback.
    const auto number = [](const rapidjson::Value& file, const char* key, int fallback) {
        const auto member = file.FindMember(key);
        return member != file.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : fallback;
    };

    std::vector<zvtest::ZipEntrySpec> entries;
    // The metadata goes in first as its unchanged text, not the parsed document, so the archive
    // keeps it byte for byte.
    if (withMetadata)
        entries.push_back({metadataFileName, metadata});
    const rapidjson::Value& root = document;
    const auto files = root.FindMember("Files");
    // Without a Files array the package holds only the metadata, or nothing when withMetadata is
    // false.
    if (files != root.MemberEnd() && files->value.IsArray()) {
        for (const rapidjson::Value& file : files->value.GetArray()) {
            if (!file.IsObject())
                throw std::invalid_argument("a package file must be a JSON object");
            const std::optional<std::string> name = text(file, "Filename");
            const std::optional<std::string> type = text(file, "Type");
            if (!name || !type)
                throw std::invalid_argument("a package file needs a Filename and a Type");
            const GS::UniString role(*type, GS::CC_UTF8);
            // The hatch role is tested before RoleImage, which would throw for it; like
            // RoleImage's tests, this one ignores case.
            if (role.IsEqual("vector hatch single", GS::CaseInsensitive))
                entries.push_back({*name, HalfBrickBondHatch()});
            else
                entries.push_back({*name, RoleImage(role, number(file, "ResolutionX", 88),
                                                    number(file, "ResolutionY", 48), brick)});
        }
    }
    return zvtest::ZipBytes(entries);
}

} // namespace standin
