/*
 * Weak default of PackageDownloadLimits, giving the production limits.
 */
#include "import/PackageDownloadLimits.hpp"

namespace veltrano::services {

__attribute__((weak)) DownloadLimits PackageDownloadLimits() {
    return ProductionPackageDownloadLimits();
}

} // namespace veltrano::services
