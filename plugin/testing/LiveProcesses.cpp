#include "testing/LiveProcesses.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace zvtest {
namespace {

namespace fs = std::filesystem;

// The file's bytes, or as many as could be read before an error; with plain reads, since a file stream
// throws when a read fails, as it does for a process that has just ended.
std::string ReadProcFile(const fs::path& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

} // namespace

std::vector<LiveProcess> LiveProcesses() {
    std::vector<LiveProcess> processes;
    const std::string self = std::to_string(getpid());
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        std::string line = ReadProcFile(it->path() / "cmdline");
        if (line.empty())
            continue;
        std::replace(line.begin(), line.end(), '\0', ' ');
        // The group is the fifth field of stat, after the command's name in parentheses.
        const std::string stat = ReadProcFile(it->path() / "stat");
        const std::size_t nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(nameEnd + 1));
        std::string state, parent, group;
        fields >> state >> parent >> group;
        if (state != "Z")
            processes.push_back({pid, group, line});
    }
    return processes;
}

} // namespace zvtest
