#include "GSRoot/UniString.hpp"

#include <cstdio>
#include <vector>

namespace GS {

const UniString EmptyUniString;

namespace {

// The offset maps byte 0x80 to U+DC80 and byte 0xFF to U+DCFF.
constexpr char32_t RawByteBase = 0xDC80; // stand-ins for bytes that are not valid UTF-8

std::u32string DecodeUtf8(const char* bytes, std::size_t count) {
    std::u32string out;
    out.reserve(count);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t i = 0;
    while (i < count) {
        unsigned char lead = p[i];
        std::size_t need = 0;
        char32_t cp = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            // Each branch records the payload bits of the lead byte and the smallest code point
            // that sequence length may hold; e.g. C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
            need = 1, cp = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            need = 2, cp = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            need = 3, cp = lead & 0x07, minimum = 0x10000;
        } else {
            out.push_back(RawByteBase + lead - 0x80);
            ++i;
            continue;
        }
        bool valid = i + need < count; // every continuation byte is there
        for (std::size_t k = 1; valid && k <= need; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, values beyond U+10FFFF and surrogates are refused. E.g. C0 80 decodes to
        // 0, which is below 0x80, so C0 becomes U+DCC0 and the 80 is then read alone as U+DC80.
        if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (!valid) {
            // Only the lead byte is consumed, so the bytes after it are retried as fresh
            // sequences.
            out.push_back(RawByteBase + lead - 0x80);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += need + 1;
    }
    return out;
}

void EncodeUtf8(char32_t cp, std::string& out) {
    if (cp >= RawByteBase && cp < RawByteBase + 0x80) {
        out.push_back(static_cast<char>(cp - RawByteBase + 0x80));
    } else if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

char32_t UpperCase(char32_t ch) {
    if (ch >= U'a' && ch <= U'z')
        return ch - 32;
    // Maps the Latin-1 lower-case range onto upper case by subtracting 32, skipping 0xF7.
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7)
        return ch - 32;
    return ch;
}

} // namespace

char32_t FoldCase(char32_t ch) {
    if (ch >= U'A' && ch <= U'Z')
        return ch + 32;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)
        return ch + 32;
    return ch;
}

UniString::UniString(const char* bytes, CharCode code) : UniString(bytes, bytes ? std::char_traits<char>::length(bytes) : 0, code) {}

UniString::UniString(const char* bytes, std::size_t byteCount, CharCode) {
    if (bytes != nullptr)
        chars_ = DecodeUtf8(bytes, byteCount);
}

UniString::UniString(const std::string& bytes, CharCode code) : UniString(bytes.data(), bytes.size(), code) {}

UniString::UniString(std::u32string chars) : chars_(std::move(chars)) {}

UniString UniString::VPrintf(const UniString& format, std::va_list args) {
    const std::string fmt = format.ToCStr(CC_System);
    std::va_list copy;
    va_copy(copy, args);
    // The first pass on a copy only measures, leaving args unread for the real write; a format
    // error gives the empty text.
    const int needed = std::vsnprintf(nullptr, 0, fmt.c_str(), copy);
    va_end(copy);
    if (needed < 0)
        return UniString();
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), fmt.c_str(), args);
    return UniString(buffer.data(), static_cast<std::size_t>(needed), CC_System);
}

UniString UniString::Printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    UniString result = VPrintf(UniString(format, CC_System), args);
    va_end(args);
    return result;
}

std::string UniString::ToCStr(CharCode) const {
    std::string out;
    out.reserve(chars_.size());
    for (char32_t cp : chars_)
        EncodeUtf8(cp, out);
    return out;
}

UniString UniString::GetSubstring(USize from, USize length) const {
    // A start at or past the end gives empty text; substr clips a length that runs past the end.
    if (from >= chars_.size())
        return UniString();
    return UniString(chars_.substr(from, length));
}

UniString UniString::GetSuffix(USize length) const {
    // Asking for at least the whole length returns the whole text.
    if (length >= chars_.size())
        return *this;
    return UniString(chars_.substr(chars_.size() - length));
}

UniString& UniString::Append(const UniString& other) {
    chars_ += other.chars_;
    return *this;
}

UniString& UniString::operator+=(char32_t ch) {
    chars_.push_back(ch);
    return *this;
}

UniString::CompareResult UniString::Compare(const UniString& other, CaseSensitivity cs) const {
    const std::size_t common = std::min(chars_.size(), other.chars_.size());
    for (std::size_t i = 0; i < common; ++i) {
        char32_t a = chars_[i], b = other.chars_[i];
        // Without case, both sides fold to lower case, so "abc" against "ABD" compares 'c' with
        // 'd' and gives Less.
        if (cs == CaseInsensitive)
            a = FoldCase(a), b = FoldCase(b);
        if (a != b)
            return a < b ? Less : Greater;
    }
    if (chars_.size() == other.chars_.size())
        return Equal;
    // A proper prefix sorts first: "ab" is Less than "abc".
    return chars_.size() < other.chars_.size() ? Less : Greater;
}

bool UniString::IsEqual(const UniString& other, CaseSensitivity cs) const {
    // Texts of unequal length are never equal, so the size test skips the character walk.
    return chars_.size() == other.chars_.size() && Compare(other, cs) == Equal;
}

USize UniString::FindFirst(const UniString& what, USize from) const {
    const auto pos = chars_.find(what.chars_, from);
    return pos == std::u32string::npos ? MaxUSize : static_cast<USize>(pos);
}

USize UniString::FindLast(const UniString& what) const {
    const auto pos = chars_.rfind(what.chars_);
    return pos == std::u32string::npos ? MaxUSize : static_cast<USize>(pos);
}

bool UniString::BeginsWith(const UniString& prefix) const {
    return chars_.size() >= prefix.chars_.size() && chars_.compare(0, prefix.chars_.size(), prefix.chars_) == 0;
}

bool UniString::EndsWith(const UniString& suffix) const {
    return chars_.size() >= suffix.chars_.size() &&
           chars_.compare(chars_.size() - suffix.chars_.size(), suffix.chars_.size(), suffix.chars_) == 0;
}

USize UniString::ReplaceAll(const UniString& what, const UniString& with) {
    // An empty pattern would match at every position without advancing, so it replaces nothing.
    if (what.IsEmpty())
        return 0;
    USize count = 0;
    std::u32string out;
    std::size_t pos = 0;
    while (true) {
        const auto found = chars_.find(what.chars_, pos);
        if (found == std::u32string::npos)
            break;
        // Copies the gap before each match, then the replacement, into a new buffer, so replaced
        // text is never rescanned. Matches do not overlap: replacing "aa" with "b" in "aaa" gives
        // "ba" and a count of 1.
        out.append(chars_, pos, found - pos);
        out += with.chars_;
        pos = found + what.chars_.size();
        ++count;
    }
    out.append(chars_, pos, std::u32string::npos);
    chars_ = std::move(out);
    return count;
}

void UniString::Split(const UniString& separator, const std::function<void(const UniString&)>& onPart) const {
    // An empty separator yields the whole text as a single part.
    if (separator.IsEmpty()) {
        onPart(*this);
        return;
    }
    std::size_t pos = 0;
    while (true) {
        const auto found = chars_.find(separator.chars_, pos);
        if (found == std::u32string::npos) {
            // The tail after the last separator is always reported, so empty text gives one empty
            // part.
            onPart(UniString(chars_.substr(pos)));
            return;
        }
        onPart(UniString(chars_.substr(pos, found - pos)));
        pos = found + separator.chars_.size();
    }
}

GS::Array<UniString> UniString::Split(const UniString& separator) const {
    GS::Array<UniString> parts;
    Split(separator, [&parts](const UniString& part) { parts.Push(part); });
    return parts;
}

UniString& UniString::Trim() {
    auto isSpace = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U'\v' || c == U'\f'; };
    std::size_t first = 0;
    while (first < chars_.size() && isSpace(chars_[first]))
        ++first;
    std::size_t last = chars_.size();
    while (last > first && isSpace(chars_[last - 1]))
        --last;
    // Text made only of whitespace ends with first equal to last and becomes empty.
    chars_ = chars_.substr(first, last - first);
    return *this;
}

UniString UniString::Trimmed() const {
    UniString copy(*this);
    return copy.Trim();
}

UniString& UniString::SetToUpperCase() {
    for (auto& c : chars_)
        c = UpperCase(c);
    return *this;
}

UniString UniString::ToUpperCase() const {
    UniString copy(*this);
    return copy.SetToUpperCase();
}

UniString UniString::ToLowerCase() const {
    UniString copy(*this);
    // Lower-casing reuses the comparison fold, so it covers the same letters as UpperCase, in
    // reverse.
    for (auto& c : copy.chars_)
        c = FoldCase(c);
    return copy;
}

namespace UniChar {
USize GetANSILength(const UniString& text, CharCode code) { return static_cast<USize>(text.ToCStr(code).size()); }
} // namespace UniChar

} // namespace GS
