// The process heap, where the bridge takes its texts and buffers from.
//
// On Windows this is the process's own heap. Elsewhere the stand-in library provides the two
// functions, so that tests can see every block that is taken and given back.
#ifndef PROCESS_HEAP_H
#define PROCESS_HEAP_H

#include <cstddef>

#if defined(_WIN32)
#include <windows.h>

inline void* ProcessHeapAlloc(std::size_t size) { return HeapAlloc(GetProcessHeap(), 0, size); }
#ifdef QUV_REMOTE_API
// The 64-bit bridge: a content buffer of 1 MiB or more lies in a section its surrogate maps too
// (remote/shared_buffers.cpp), once the surrogate has started; null when that cannot be had.
void* ProcessHeapAllocShared(std::size_t size);
// Gives back a block of either; null is ignored.
void ProcessHeapFree(void* block);
#else
inline void* ProcessHeapAllocShared(std::size_t size) { return ProcessHeapAlloc(size); }
inline void ProcessHeapFree(void* block) { HeapFree(GetProcessHeap(), 0, block); }
#endif

#else

extern "C" {
// Returns a block of at least `size` bytes (a block of its own even for 0), or null.
void* ProcessHeapAlloc(std::size_t size);
// The same for a block that the native API reads or writes in place (a content buffer): one
// like any other, unless the heap was given memory for such blocks (ProcessHeapShareFrom) and it
// is of the threshold's size or more; then it lies in that memory. Null also when that memory
// cannot be had.
void* ProcessHeapAllocShared(std::size_t size);
// Gives back a block from either; null is ignored.
void ProcessHeapFree(void* block);

// Memory for the blocks of ProcessHeapAllocShared from `threshold` bytes up: the 64-bit bridge's
// segments, which its surrogate maps too. `take` gives memory of at least `bytes` or null, and
// `give` takes it back once the heap is done with the block.
struct ProcessHeapSharing {
    std::size_t threshold;
    void* (*take)(std::size_t bytes);
    void (*give)(void* memory);
};
// From now on, until another call; null for none. `sharing` must outlive its use.
void ProcessHeapShareFrom(const ProcessHeapSharing* sharing);
}

#endif

#endif  // PROCESS_HEAP_H
