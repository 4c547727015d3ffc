/*
 * Implements relocatable handles as a heap-allocated Block that holds a data pointer and a byte
 * count. A handle is the address of that data pointer, so the bytes can move on resize while the
 * handle stays the same. Allocation zero-fills, and resizing keeps the old bytes and zeroes any
 * growth. BMKillHandle frees both the bytes and the Block, then nulls the caller's handle.
 */
#include "GSRoot/MemoryHandle.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The data pointer comes first, so that a handle (a pointer to the block) dereferences to the bytes.
struct Block {
    char* data;
    Int64 size;
};

// Sizes are capped at 2^40 bytes, so the sum of two valid sizes cannot overflow Int64.
constexpr Int64 MaxHandleSize = Int64{1} << 40;

// This cast works because data is the first member, so the handle's address is the Block's
// address.
Block* BlockOf(GSConstHandle handle) { return reinterpret_cast<Block*>(const_cast<char**>(handle)); }

} // namespace

GSHandle BMAllocateHandle(Int64 size, int, int) {
    if (size < 0 || size > MaxHandleSize)
        return nullptr;
    auto* block = new (std::nothrow) Block{nullptr, size};
    if (block == nullptr)
        return nullptr;
    // A zero-size block still gets one byte, so a null result always means failure, while size
    // stays 0.
    block->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(size > 0 ? size : 1), 1));
    if (block->data == nullptr) {
        delete block;
        return nullptr;
    }
    return &block->data;
}

GSErrCode BMPtrToHandle(const void* bytes, GSHandle* handle, Int64 size) {
    if (handle == nullptr)
        return Error;
    *handle = BMAllocateHandle(size, 0, 0);
    if (*handle == nullptr)
        return APIERR_MEMFULL;
    // A negative size already failed above with APIERR_MEMFULL; a null source with a positive size
    // leaves a zero-filled block.
    if (size > 0 && bytes != nullptr)
        std::memcpy(**handle, bytes, static_cast<std::size_t>(size));
    return NoError;
}

Int64 BMGetHandleSize(GSConstHandle handle) { return handle == nullptr ? 0 : BlockOf(handle)->size; }

GSHandle BMReallocHandle(GSHandle handle, Int64 newSize, int, int) {
    if (handle == nullptr)
        return BMAllocateHandle(newSize, 0, 0);
    if (newSize < 0 || newSize > MaxHandleSize)
        return nullptr;
    Block* block = BlockOf(handle);
    // When realloc fails, the old bytes and size stay untouched and the handle remains usable.
    char* data = static_cast<char*>(std::realloc(block->data, static_cast<std::size_t>(newSize > 0 ? newSize : 1)));
    if (data == nullptr)
        return nullptr;
    if (newSize > block->size)
        std::memset(data + block->size, 0, static_cast<std::size_t>(newSize - block->size));
    block->data = data;
    block->size = newSize;
    return handle;
}

GSErrCode BMHandleAndHandle(GSConstHandle source, GSHandle destination) {
    if (source == nullptr || destination == nullptr)
        return Error;
    const Int64 added = BMGetHandleSize(source);
    const Int64 oldSize = BMGetHandleSize(destination);
    if (BMReallocHandle(destination, oldSize + added, 0, 0) == nullptr)
        return APIERR_MEMFULL;
    if (added > 0)
        std::memcpy(*destination + oldSize, *source, static_cast<std::size_t>(added));
    return NoError;
}

void BMKillHandle(GSHandle* handle) {
    if (handle == nullptr || *handle == nullptr)
        return;
    Block* block = BlockOf(*handle);
    std::free(block->data);
    delete block;
    *handle = nullptr;
}
