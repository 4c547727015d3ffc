#pragma once

#include <chrono>
#include <cstdint>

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
// A download may take minutes, so it is bounded by its progress instead: it fails as soon as fewer than
// downloadMinBytes arrived within some span of downloadRateWindow (counted from when the request was sent).
// A server that goes silent ends there too, and so does one that drips a byte now and then, which a limit
// on silence alone would wait for without end.
inline constexpr std::chrono::seconds downloadRateWindow{30};
inline constexpr std::uint64_t downloadMinBytes = 1024;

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
