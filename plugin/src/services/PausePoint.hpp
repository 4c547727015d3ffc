#pragma once

// A named point in a write or an import at which a test may stop the process, to kill it right there and
// look at what the disk holds. The add-on defines this as a weak function that does nothing, so the module
// a user installs never stops and nothing outside it can make it stop. Only a program that links an object
// file with a strong definition replaces it: the test builds do, through the addon_testing library
// (testing/TestPausePoint.hpp).
void PausePoint(const char* step);
