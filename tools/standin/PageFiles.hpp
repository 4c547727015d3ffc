#pragma once

#include <cstddef>

namespace standin {

// The files of the stand-in's pages (pages/), compiled in.
struct PageFile {
    const char* name;
    const char* content;
};
extern const PageFile pageFiles[];
extern const std::size_t pageFileCount;

} // namespace standin
