#pragma once

#include <filesystem>

namespace hostsim {

// A new, empty folder of its own in the system's temporary folder, removed with everything in it when the
// object ends. Tests root a simulated host in one.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace hostsim
