/*
 * Hands out the project's locations and information texts in the host's record forms: locations as
 * new objects, texts copied into fixed-size character fields.
 */
#include "hostsim/project/ProjectInformation.hpp"

#include "HostInterface/HostErrors.hpp"

#include <cstring>

namespace hostsim {

namespace {

template <std::size_t N> void CopyText(char (&field)[N], const std::string& text) {
    // Cut to leave room for the terminator: a ten-byte text in an eight-byte field keeps its first
    // seven bytes.
    const std::size_t length = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

} // namespace

GSErrCode ProjectInformation::FileInfo(HostProjectLocations* info) const {
    if (info == nullptr)
        return HostErr_BadParameter;
    // An unset location comes back null; each set one is a new object the caller must delete.
    info->fileLocation = file ? new IO::Location(*file) : nullptr;
    info->sharedLocation = sharedLocation ? new IO::Location(*sharedLocation) : nullptr;
    return NoError;
}

GSErrCode ProjectInformation::InfoRecord(HostProjectInfo* info) const {
    if (info == nullptr)
        return HostErr_BadParameter;
    CopyText(info->projectName, texts.projectName);
    CopyText(info->street, texts.street);
    CopyText(info->city, texts.city);
    CopyText(info->country, texts.country);
    return NoError;
}

} // namespace hostsim
