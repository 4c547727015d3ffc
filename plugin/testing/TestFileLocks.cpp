/*
 * Lets tests make the add-on's locks fail: an AddOnLocksFail object stores an error that
 * LockDescriptor returns through errno until the object is destroyed.
 */
#include "testing/TestFileLocks.hpp"

#include "services/FileLocks.hpp"

#include <sys/file.h>

#include <atomic>
#include <cerrno>

namespace {
std::atomic<int> lockError{0};
}

zvtest::AddOnLocksFail::AddOnLocksFail(int error) {
    lockError = error;
}

zvtest::AddOnLocksFail::~AddOnLocksFail() {
    lockError = 0;
}

// Replaces the add-on's definition, which always calls flock.
int LockDescriptor(int descriptor, int operation) {
    if (const int error = lockError.load(); error != 0) {
        errno = error;
        return -1;
    }
    return ::flock(descriptor, operation);
}
