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

// The relay connection lives on a thread of its own, so its limits bound only how long a relay that goes
// silent during the set-up keeps that thread busy; once registered, the connection waits for pushes without
// any limit. A caller (a test) may hand a session shorter ones.
struct RelayTimeLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(30)};
    std::chrono::milliseconds tlsHandshake{std::chrono::seconds(30)};
    // The websocket's opening (and closing) handshake.
    std::chrono::milliseconds websocketHandshake{std::chrono::seconds(30)};
};
