#pragma once

#include "GSRoot/Channel.hpp"

#include <set>
#include <string>
#include <vector>

namespace gdltest {

// The bytes with carriage returns, tabs and NULs spelled out, so that an expected text written as a raw
// string shows every one of them. Line feeds stay line feeds.
inline std::string Visible(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        if (c == '\r')
            text += "<CR>";
        else if (c == '\t')
            text += "<TAB>";
        else if (c == '\0')
            text += "<NUL>";
        else
            text += c;
    }
    return text;
}

// A channel that records every write and refuses the writes whose numbers (counted from 1) it is given;
// a refused write stores nothing.
class ScriptedChannel : public GS::OChannel {
public:
    static constexpr GSErrCode refusal = -2130312311;

    explicit ScriptedChannel(std::set<int> refused = {}) : refused_(std::move(refused)) {}

    GSErrCode WriteBin(const char* bytes, USize count) override {
        const int number = static_cast<int>(writes.size()) + 1;
        writes.emplace_back(bytes, count);
        if (refused_.count(number) != 0)
            return refusal;
        data.append(bytes, count);
        return NoError;
    }

    std::vector<std::string> writes;
    std::string data;

private:
    std::set<int> refused_;
};

} // namespace gdltest
