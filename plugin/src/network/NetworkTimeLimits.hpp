#pragma once

#include <chrono>

// Requests run on the host's main thread, so a server that accepts a connection and then goes silent must
// not freeze the host: every network step has a time limit. A step that runs out of time ends the request
// with status -1 and the step's failure text followed by the library's "timed out" message.
//
// The name lookup has no limit of its own: the system resolver cannot be interrupted once asked.
namespace networkTimeLimits {

inline constexpr std::chrono::seconds connect{10};
inline constexpr std::chrono::seconds handshake{10};
inline constexpr std::chrono::seconds write{20};
// The whole response of a POST (head and a body of at most 8 MiB).
inline constexpr std::chrono::seconds postResponse{30};
// A download may take minutes, so it is bounded by progress instead: it fails only when no byte has
// arrived for this long.
inline constexpr std::chrono::seconds downloadIdle{30};

} // namespace networkTimeLimits
