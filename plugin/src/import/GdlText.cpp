/*
 * Turns generated text into the bytes a script holds and keeps it within GDL's limits. Names are
 * measured in the same bytes that WriteGdlText writes, so a name's share of a line is known before
 * it is written.
 */
#include "import/GdlText.hpp"

#include <algorithm>
#include <string>
#include <utility>

int WriteGdlText(const GS::UniString& text, GS::OChannel& channel) {
    const std::string bytes = text.ToCStr();
    return channel.WriteBin(bytes.data(), static_cast<USize>(bytes.size()));
}

GS::UniString formatGdlDouble(double value, unsigned maxLength) {
    std::string text = std::to_string(value);
    // Keeps the leading characters only: 12345678.5 reads "12345678.500000", 15 characters, and
    // with a maxLength of 10 becomes "12345678.5".
    if (text.size() > maxLength)
        text.resize(maxLength);
    return GS::UniString(text);
}

GS::UniString GdlStringContent(const GS::UniString& name) {
    std::u32string text;
    std::size_t bytes = 0;
    for (char32_t ch : name.Chars()) {
        if (ch == U'"' || ch == U'`')
            ch = U'\'';
        else if (ch < 0x20 || ch == 0x7F)
            ch = U' ';
        // What the character takes in the script, where WriteGdlText puts it.
        const std::size_t size = GS::UniString(std::u32string(1, ch)).ToCStr().size();
        // Stops at the first character that does not fit, so a shorter one after it is not taken
        // either.
        if (bytes + size > MaxGdlNameBytes)
            break;
        bytes += size;
        text += ch;
    }
    return GS::UniString(std::move(text));
}

std::size_t LongestGdlLine(std::string_view script) {
    std::size_t longest = 0;
    std::size_t current = 0;
    for (const char byte : script) {
        // A CR LF pair resets twice, which still counts as a single break.
        if (byte == '\n' || byte == '\r') {
            current = 0;
            continue;
        }
        longest = std::max(longest, ++current);
    }
    return longest;
}
