/*
 * Creates a uniquely named folder in the system temporary folder with mkdtemp and deletes it
 * recursively on destruction.
 */
#include "hostsim/ScratchFolder.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace hostsim {

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostsim-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    path_ = std::filesystem::canonical(pattern);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

} // namespace hostsim
