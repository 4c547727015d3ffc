/*
 * Swaps in the download limits a test names in the environment: PackageDownloadLimits reads the
 * variable and ParseTestDownloadLimits splits it at the first comma, falling back to the
 * production limits whenever either side fails to read.
 */
#include "testing/TestDownloadLimits.hpp"

#include "import/PackageDownloadLimits.hpp"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace zvtest {

namespace {

// Reads all of the text as a decimal T; empty text, trailing characters or a value out of T's
// range give nothing.
template <typename T>
std::optional<T> Number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<DownloadLimits> ParseTestDownloadLimits(const std::string& text, DownloadLimits production) {
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    const auto window = Number<std::int64_t>(std::string_view(text).substr(0, comma));
    const auto cap = Number<std::uint64_t>(std::string_view(text).substr(comma + 1));
    // A window of 0 or less is refused while a cap of 0 passes; only the window and the cap
    // replace production fields.
    if (!window.has_value() || *window <= 0 || !cap.has_value())
        return std::nullopt;
    production.rateWindow = std::chrono::milliseconds(*window);
    production.maxBodyBytes = *cap;
    return production;
}

} // namespace zvtest

namespace veltrano::services {

// Replaces the add-on's definition, which always gives the production limits.
DownloadLimits PackageDownloadLimits() {
    const DownloadLimits production = ProductionPackageDownloadLimits();
    const char* text = std::getenv(zvtest::testDownloadLimitsVariable);
    if (text == nullptr)
        return production;
    return zvtest::ParseTestDownloadLimits(text, production).value_or(production);
}

} // namespace veltrano::services
