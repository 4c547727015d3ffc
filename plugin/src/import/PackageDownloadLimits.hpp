#pragma once

#include "import/ZipExtraction.hpp"
#include "network/HttpsRequest.hpp"

namespace veltrano::services {

// What a texture package's download must and may bring: the network's least pace, and no more than the
// unpacking would take from a package anyway, so that an endless or oversized answer never fills the
// temporary folder.
inline DownloadLimits ProductionPackageDownloadLimits() {
    DownloadLimits limits;
    limits.maxBodyBytes = MaxPackageUncompressedBytes;
    return limits;
}

// The limits the import downloads with. The add-on defines this as a weak function that gives the
// production limits, so the module a user installs runs with them and no file or setting changes them.
// Only a program that links an object file with a strong definition replaces it: the test builds do,
// through the addon_testing library (testing/TestDownloadLimits.hpp), so that a test of a slow or
// oversized download takes a fraction of a second instead of minutes and gigabytes.
DownloadLimits PackageDownloadLimits();

} // namespace veltrano::services
