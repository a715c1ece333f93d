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
inline void ProcessHeapFree(void* block) { HeapFree(GetProcessHeap(), 0, block); }

#else

extern "C" {
// Returns a block of at least `size` bytes (a block of its own even for 0), or null.
void* ProcessHeapAlloc(std::size_t size);
// Gives back a block from ProcessHeapAlloc; null is ignored.
void ProcessHeapFree(void* block);
}

#endif

#endif  // PROCESS_HEAP_H
