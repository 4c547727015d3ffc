#include "import/FillDefinition.hpp"

#include "import/GdlText.hpp"

#include "Geometry/CornerAngle.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.141592653589793;

double Length(double x, double y) {
    return std::sqrt(x * x + y * y);
}

GS::UniString Fixed(double value) {
    return GS::UniString(std::to_string(value));
}
GS::UniString Decimal(long long value) {
    return GS::UniString(std::to_string(value));
}

// Degrees without fraction, truncated toward zero. A direction that is not a number (a hatch may hold
// "nan") counts as 0 rather than reaching an undefined conversion.
int WholeDegrees(double radians) {
    const double degrees = radians * 180 / pi;
    return std::isfinite(degrees) ? static_cast<int>(degrees) : 0;
}

} // namespace

FillDefinition::FillDefinition(const GS::UniString& hatchText, const GS::UniString& name) : name(name) {
    std::vector<GS::UniString> parts;
    hatchText.Split("\n", [&parts](const GS::UniString& part) { parts.push_back(part); });
    // The first three lines are the hatch's head, the last one its end.
    for (std::size_t i = 3; i + 1 < parts.size(); ++i) {
        if (parts[i].Trimmed().IsEmpty())
            continue;
        veltrano::models::Lineconfig line;
        ParseFillLine(line, parts[i]);
        lines.Push(line);
    }
}

void ParseFillLine(veltrano::models::Lineconfig& line, const GS::UniString& text) {
    std::vector<double> numbers;
    bool first = true;
    text.Split(",", [&](const GS::UniString& field) {
        if (first) {
            first = false;
            return;
        }
        numbers.push_back(std::stod(field.Trimmed().ToCStr()));
    });
    if (numbers.size() < 7)
        throw std::invalid_argument("a hatch line holds " + std::to_string(numbers.size()) +
                                    " numbers instead of at least seven");
    line.StartX.Set(numbers[0]);
    line.StartY.Set(numbers[1]);
    line.RepeatX.Set(numbers[2]);
    line.RepeatY.Set(numbers[3]);
    line.OffsetX.Set(numbers[4]);
    line.OffsetY.Set(numbers[5]);
    line.DashFactor.Set(numbers[6]);
}

GS::UniString FormatFillLine(const veltrano::models::Lineconfig& line) {
    const double repeatX = line.RepeatX.value.value();
    const double repeatY = line.RepeatY.value.value();
    const double dashFactor = line.DashFactor.value.value();

    const double spacing = Length(line.OffsetX.value.value(), line.OffsetY.value.value());
    const int angle =
        WholeDegrees(Geometry::GetCornerAngle(Geometry::Point2<double>(0, 0), Geometry::Point2<double>(1, 0),
                                              Geometry::Point2<double>(repeatX, repeatY)));
    const double repeat = Length(repeatX, repeatY);
    const double dash = repeat * dashFactor;
    const double gap = repeat - dash;

    GS::UniString text = Fixed(spacing) + ", " + Decimal(angle) + ", " + Fixed(line.StartX.value.value()) +
                         ", " + Fixed(line.StartY.value.value()) + ", ";
    // A line drawn whole is one dash; anything else, NaN included, a dash and a gap.
    if (dashFactor == 1.0)
        text += Decimal(1) + ", " + Fixed(dash);
    else
        text += Decimal(2) + ", " + Fixed(dash) + ", " + Fixed(gap);
    return text;
}

int WriteFillDefinition(const FillDefinition& fill, GS::OChannel& channel) {
    // The eight bytes of the fill's bitmap pattern follow the name, which the material refers to in the
    // same form.
    const GS::UniString head[] = {
        "DEFINE FILL \"" + GdlStringContent(fill.name) + "\" ",
        "85, 255, 136, 255, 34, 255, 136, 255, \n",
        "0.001, 0, " + Decimal(fill.lines.GetSize()) + ", \n",
    };
    for (const auto& piece : head) {
        if (const int result = WriteGdlText(piece, channel); result != 0)
            return result;
    }
    for (USize i = 0; i < fill.lines.GetSize(); ++i) {
        if (i > 0)
            WriteGdlText(",\n", channel);
        if (const int result = WriteGdlText(FormatFillLine(fill.lines[i]), channel); result != 0)
            return result;
    }
    WriteGdlText("\n", channel);
    WriteGdlText("\n", channel);
    return 0;
}
