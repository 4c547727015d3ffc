/*
 * The default pause point is a weak function that does nothing.
 */
#include "services/PausePoint.hpp"

__attribute__((weak)) void PausePoint(const char*) {}
