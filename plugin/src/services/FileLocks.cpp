/*
 * Takes flock locks through a weak function a test can replace, and tells which errors mean that
 * locking is not offered.
 */
#include "services/FileLocks.hpp"

#include <sys/file.h>

#include <cerrno>

__attribute__((weak)) int LockDescriptor(int descriptor, int operation) {
    return ::flock(descriptor, operation);
}

bool MeansNoLocks(int error) {
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}
