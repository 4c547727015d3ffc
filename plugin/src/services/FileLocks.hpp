#pragma once

// The add-on's one way of taking an advisory lock (flock) on a file or folder it holds open, so that a test
// can act a file system that offers no locks. The add-on defines it as a weak function that calls flock;
// only a program that links a strong definition replaces it: the test builds do, through the addon_testing
// library (testing/TestFileLocks.hpp).
int LockDescriptor(int descriptor, int operation);

// The answer (errno) of a lock that the file system does not offer at all, as opposed to one that another
// holder has or that failed.
bool MeansNoLocks(int error);
