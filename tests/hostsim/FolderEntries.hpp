#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace zvtest {

// Every entry of the folder, hidden ones, links and FIFOs included, sorted.
inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zvtest
