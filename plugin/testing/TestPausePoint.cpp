#include "testing/TestPausePoint.hpp"

#include "services/PausePoint.hpp"

// Replaces the add-on's definition, which never stops.
void PausePoint(const char* step) {
    zvtest::StopIfAskedAt(step);
}
