#pragma once

#include <cstddef>
#include <string>

namespace zvtest {

// n copies of a JSON element, comma-separated: the body of a long array or object made in a test.
inline std::string Repeat(const std::string& element, std::size_t n) {
    std::string text;
    text.reserve((element.size() + 1) * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0)
            text += ',';
        text += element;
    }
    return text;
}

} // namespace zvtest
