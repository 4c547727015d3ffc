#pragma once

namespace zvtest {

// Test builds stop at the pause point that the environment variable ZV_TEST_PAUSE_AT names (for example
// "file write: text written" or "import: images copied"), or at its n-th passage with "<step>@<n>": they
// write "paused at " and the variable's value and a line break to the standard error and wait there until a
// signal ends the process, so that a test can kill it with SIGKILL at exactly that step. Without the
// variable no pause point stops.
constexpr const char* testPauseVariable = "ZV_TEST_PAUSE_AT";

} // namespace zvtest
