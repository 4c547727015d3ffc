/*
 * Replaces the program's global operator new and delete with versions that count heap bytes. Each
 * allocation adds the block's usable size to a running total and raises the recorded peak when the
 * total passes it; each release subtracts the same size. The nothrow forms wrap the throwing path,
 * and every delete form shares one release path. ResetHeapPeak sets the peak to the current total,
 * so later peaks measure from that point.
 */
#include "e2e/HeapPeak.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Both counters hold usable sizes, not requested ones, so Release, which has only the pointer,
// subtracts exactly what Allocate added.
std::atomic<long long> inUse{0};
std::atomic<long long> peak{0};

void* Allocate(std::size_t size) {
    // A zero-byte request becomes one byte so that each call still gets its own block.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        throw std::bad_alloc();
    const auto bytes = static_cast<long long>(malloc_usable_size(block));
    // fetch_add returns the old total, so adding bytes gives the total including this block.
    const long long now = inUse.fetch_add(bytes) + bytes;
    long long seen = peak.load();
    // A failed exchange reloads seen. The loop ends once this total is stored or another thread
    // has stored a higher one; weak exchanges may also fail spuriously.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return block;
}

void Release(void* block) noexcept {
    if (block == nullptr)
        return;
    // The size is read before free, because it cannot be asked of a freed block.
    inUse.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
    std::free(block);
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
void operator delete(void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}

namespace e2etest {

long long HeapInUse() {
    return inUse.load();
}

long long HeapPeak() {
    return peak.load();
}

void ResetHeapPeak() {
    peak.store(inUse.load());
}

} // namespace e2etest
