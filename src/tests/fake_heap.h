// The process heap for native tests that build bridge sources in without the stand-in: plain
// malloc and free, with a count of the blocks not yet given back.
#ifndef QUVWJAPI_FAKE_HEAP_H
#define QUVWJAPI_FAKE_HEAP_H

namespace fakeheap {

// Blocks taken from ProcessHeapAlloc and not yet given back.
int LiveBlocks();
// Frees of a block the heap did not hand out, or handed out and already got back.
int BadFrees();

}  // namespace fakeheap

#endif  // QUVWJAPI_FAKE_HEAP_H
