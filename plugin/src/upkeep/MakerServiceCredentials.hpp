#pragma once

namespace veltrano::services {

// The "Authorization" value that the add-on sends to the maker's validation and project-data services: its
// fixed credentials token, Base64 of the 21-byte account text.
inline constexpr const char* MakerServiceAuthorization = "Basic Zm9yZXN0OmxhbnRlcm4zMDQwQVg=";

} // namespace veltrano::services
