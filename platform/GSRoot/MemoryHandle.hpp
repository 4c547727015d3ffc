#pragma once

#include "GSRoot/Definitions.hpp"

// The host's relocatable memory blocks. A handle points at the block's data pointer, so `*handle` gives
// the bytes; the block knows its size.
using GSPtr = char*;
using GSHandle = char**;
using GSConstHandle = const char* const*;

// Allocates a zero-filled block; returns null when the memory cannot be had.
GSHandle BMAllocateHandle(Int64 size, int flags, int reserved);
// Makes a new handle holding a copy of the bytes.
GSErrCode BMPtrToHandle(const void* bytes, GSHandle* handle, Int64 size);
Int64 BMGetHandleSize(GSConstHandle handle);
// Resizes a block, keeping its bytes; new bytes are zero. Returns the handle, or null when it fails.
GSHandle BMReallocHandle(GSHandle handle, Int64 newSize, int flags, int reserved);
// Appends the bytes of `source` to `destination`.
GSErrCode BMHandleAndHandle(GSConstHandle source, GSHandle destination);
void BMKillHandle(GSHandle* handle);
