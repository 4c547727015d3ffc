#pragma once

#include "GSRoot/Array.hpp"
#include "GSRoot/Definitions.hpp"

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace GS {

// Character codes that text crosses into and out of bytes with. On this platform the system code page is
// UTF-8, so all three decode and encode UTF-8.
enum CharCode : int {
    CC_System = 0,
    CC_UTF8 = 99,
    CC_JsonUTF8 = 100,
    CC_Default = CC_System
};

enum CaseSensitivity { CaseSensitive = 0, CaseInsensitive = 1 };

// The host's string: a sequence of Unicode characters. Bytes that are not valid UTF-8 are kept as
// stand-in characters (U+DC80 + byte) so that bytes -> text -> bytes always gives the same bytes.
class UniString {
public:
    enum CompareResult { Less = -1, Equal = 0, Greater = 1 };

    UniString() = default;
    UniString(const char* bytes, CharCode code = CC_Default);
    UniString(const char* bytes, std::size_t byteCount, CharCode code);
    UniString(const std::string& bytes, CharCode code = CC_Default);
    UniString(std::u32string chars);

    static UniString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static UniString VPrintf(const UniString& format, std::va_list args);

    // Bytes of the whole text in the given code.
    std::string ToCStr(CharCode code = CC_Default) const;
    std::string ToUtf8() const { return ToCStr(CC_UTF8); }

    USize GetLength() const { return static_cast<USize>(chars_.size()); }
    bool IsEmpty() const { return chars_.empty(); }
    char32_t GetChar(USize index) const { return chars_.at(index); }
    char32_t operator[](USize index) const { return chars_.at(index); }
    const std::u32string& Chars() const { return chars_; }

    // Up to `length` characters from `from`; a start beyond the end gives the empty text.
    UniString GetSubstring(USize from, USize length) const;
    UniString GetPrefix(USize length) const { return GetSubstring(0, length); }
    UniString GetSuffix(USize length) const;

    UniString& Append(const UniString& other);
    UniString& operator+=(const UniString& other) { return Append(other); }
    UniString& operator+=(char32_t ch);
    friend UniString operator+(UniString left, const UniString& right) { return left.Append(right); }

    bool operator==(const UniString& other) const { return chars_ == other.chars_; }
    bool operator!=(const UniString& other) const { return chars_ != other.chars_; }
    bool operator<(const UniString& other) const { return chars_ < other.chars_; }

    CompareResult Compare(const UniString& other, CaseSensitivity cs = CaseSensitive) const;
    bool IsEqual(const UniString& other, CaseSensitivity cs = CaseSensitive) const;
    bool IsEqual(const UniString& other, int mode) const {
        return IsEqual(other, mode == CaseInsensitive ? CaseInsensitive : CaseSensitive);
    }

    static constexpr USize MaxUSize = static_cast<USize>(-1);
    USize FindFirst(const UniString& what, USize from = 0) const;
    USize FindLast(const UniString& what) const;
    bool Contains(const UniString& what) const { return FindFirst(what) != MaxUSize; }
    bool BeginsWith(const UniString& prefix) const;
    bool EndsWith(const UniString& suffix) const;

    // Replaces every occurrence; returns how many were replaced.
    USize ReplaceAll(const UniString& what, const UniString& with);

    // Parts between the separators, empty parts included: "a,,b," gives "a", "", "b", "".
    GS::Array<UniString> Split(const UniString& separator) const;
    void Split(const UniString& separator, const std::function<void(const UniString&)>& onPart) const;

    UniString& Trim();
    UniString Trimmed() const;
    UniString& SetToUpperCase();
    UniString ToUpperCase() const;
    UniString ToLowerCase() const;

    void Clear() { chars_.clear(); }

private:
    std::u32string chars_;
};

extern const UniString EmptyUniString;

namespace UniChar {
// Byte count of the text in the given code, without terminator.
USize GetANSILength(const UniString& text, CharCode code);
}

// Lower-case folding used for comparisons without case (ASCII and Latin-1 letters).
char32_t FoldCase(char32_t ch);

} // namespace GS

template <>
struct std::hash<GS::UniString> {
    std::size_t operator()(const GS::UniString& text) const noexcept {
        return std::hash<std::u32string>()(text.Chars());
    }
};
