#pragma once

#include "HostInterface/LibraryRecords.hpp"

namespace hostsim {

// Converts the conversion's source picture for real: JPEG, PNG or GIF in, GIF out, same size. The result
// goes into a new output handle that the caller frees. HostErr_BadParameter for a missing source, a MIME type
// the host does not convert, or a picture that does not decode.
GSErrCode ConvertImage(HostImageConversion& conversion);

} // namespace hostsim
