#include "remote/shared_buffers.h"

#include "process_heap.h"
#include "remote/segments.h"

namespace remote {

namespace {

// Set once, before the heap is given the functions below; lives as long as the process.
SegmentPool* pool = nullptr;

void* Take(std::size_t bytes) { return pool->Take(bytes); }

#ifndef _WIN32
void Give(void* memory) { pool->Give(memory); }

const ProcessHeapSharing kSharing{kSharedBufferBytes, Take, Give};
#endif

}  // namespace

void ShareOwnBuffers(CurrentLink current) {
    if (pool != nullptr) return;
    pool = new SegmentPool(
        [current](uint32_t segment, OsHandle fd, uint32_t bytes, uint32_t* address, bool* gone) {
            const std::shared_ptr<SurrogateLink> link = current();
            if (!link) {
                *gone = true;
                return false;
            }
            const ChannelResult r = link->MapSegment(segment, fd, bytes, address);
            *gone = r == ChannelResult::PeerGone || (r != ChannelResult::Ok && !link->Alive());
            return r == ChannelResult::Ok;
        },
        [current](uint32_t segment) {
            if (const std::shared_ptr<SurrogateLink> link = current()) link->UnmapSegment(segment);
        });
#ifndef _WIN32
    ProcessHeapShareFrom(&kSharing);
#endif
}

void ForgetSharedSegments() {
    if (pool != nullptr) pool->Forget();
}

bool SegmentOfOwnBuffer(const void* buffer, uint32_t* segment, uint32_t* offset, uint32_t* room) {
    SegmentPlace place;
    if (pool == nullptr || !pool->Find(buffer, &place)) return false;
    *segment = place.segment;
    *offset = place.offset;
    *room = place.room;
    return true;
}

std::size_t SharedSegments() { return pool == nullptr ? 0 : pool->segments(); }

}  // namespace remote

#ifdef _WIN32
// Windows has no test library whose heap the segments would be given to: the bridge's process
// heap is Windows' own, and these two put its large content buffers in the segments.

void* ProcessHeapAllocShared(std::size_t size) {
    if (remote::pool == nullptr || size < remote::kSharedBufferBytes) return ProcessHeapAlloc(size);
    return remote::Take(size);
}

void ProcessHeapFree(void* block) {
    if (block == nullptr) return;
    if (remote::pool != nullptr && remote::pool->Give(block)) return;
    HeapFree(GetProcessHeap(), 0, block);
}
#endif
