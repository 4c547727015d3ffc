#include "import/GdlText.hpp"

#include <string>

int WriteGdlText(const GS::UniString& text, GS::OChannel& channel) {
    const std::string bytes = text.ToCStr();
    return channel.WriteBin(bytes.data(), static_cast<USize>(bytes.size()));
}

GS::UniString formatGdlDouble(double value, unsigned maxLength) {
    std::string text = std::to_string(value);
    if (text.size() > maxLength)
        text.resize(maxLength);
    return GS::UniString(text);
}
