#pragma once

// What this test program holds on the heap through operator new (the models' texts and arrays, the
// messages, the scripts), and the most it held since the last reset. The program's own operator new counts
// it, so a test can tell what one import cost at its peak, not only what it kept.
namespace e2etest {

long long HeapInUse();
long long HeapPeak();
// Starts a new peak from what is held now.
void ResetHeapPeak();

} // namespace e2etest
