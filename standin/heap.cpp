// The process heap on Linux: every block is tracked until it is freed and fenced by guard bytes,
// so that tests see leaks, double or foreign frees and writes past either end. Freed blocks stay
// in a quarantine for a while, poisoned, so that the API can tell when it is handed one. In the
// 64-bit test library the bridge's large content buffers come from memory its surrogate maps
// too (ProcessHeapShareFrom); the heap keeps them as it keeps any other block.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "journal.h"
#include "poison.h"
#include "process_heap.h"
#include "quarantine.h"

#define STANDIN_EXPORT __attribute__((visibility("default")))

namespace standin {
namespace {

constexpr uint32_t kMagic = 0x48505551;  // "QUPH"
constexpr std::size_t kGuardSize = 8;
constexpr uint8_t kGuardByte = 0xFD;
// Fresh blocks are not zeroed by the real heap either; a fixed pattern makes reliance on zeros
// show up the same way every run.
constexpr uint8_t kFreshByte = 0xCD;

// Precedes the block; 16 bytes, so the caller's part keeps malloc's alignment.
struct Header {
    uint32_t magic;
    uint32_t size;
    uint8_t guard[kGuardSize];
};
static_assert(sizeof(Header) == 16, "the header keeps the block aligned");

std::mutex heapMutex;
struct Tracked {
    std::size_t size;       // kept here too: a write before the block may have hit the header
    unsigned generation;    // of reset() when the block was taken
    bool shared;            // in memory of the sharing's
};
std::unordered_map<void*, Tracked> blocks;  // by the caller's address
unsigned generation = 0;
int liveNow = 0;  // blocks of the current generation

// Where the blocks of ProcessHeapAllocShared come from; null: the C heap, as the others.
std::atomic<const ProcessHeapSharing*> sharing{nullptr};

// Releases a block's memory for good: to the C heap, or (a block whose `length` is its whole
// extent) to the sharing's memory.
void release(const Freed& block) {
    unpoison(block.base, sizeof(Header) + block.size + kGuardSize);
    if (block.length != 0) {
        sharing.load()->give(block.base);
    } else {
        std::free(block.base);
    }
}

// The bridge frees a text or buffer right after the call that used it; a few thousand blocks
// cover what one entry point frees many times over.
Quarantine freed{4096, std::size_t{4} << 20, release};

int failIn = 0;           // counts down to the allocation that fails; 0: none
bool failOnward = false;  // once failing, every allocation after it fails too
int failedCount = 0;      // allocations made to fail since reset
// Sizes of the blocks taken since reset, in order; a long run keeps the first million only.
std::vector<int> takenSizes;
constexpr std::size_t kTakenSizesKept = std::size_t{1} << 20;
// Quiet mode (setQuiet): blocks are neither filled nor recorded, and are freed at once.
bool heapQuiet = false;

// Whether this allocation is one that the test told to fail.
bool injectedFailure() {
    if (failIn == 0) return false;
    if (failIn > 1) {
        --failIn;
        return false;
    }
    if (!failOnward) failIn = 0;
    ++failedCount;
    return true;
}

Header* headerOf(void* block) { return reinterpret_cast<Header*>(static_cast<uint8_t*>(block) - sizeof(Header)); }

bool guarded(const uint8_t* guard) {
    for (std::size_t i = 0; i < kGuardSize; ++i)
        if (guard[i] != kGuardByte) return false;
    return true;
}

}  // namespace

int liveHeapBlocks() {
    std::lock_guard<std::mutex> lock(heapMutex);
    return liveNow;
}

void failHeapAllocation(int nth) {
    std::lock_guard<std::mutex> lock(heapMutex);
    failIn = nth > 0 ? nth : 0;
    failOnward = false;
}

void failHeapAllocationsFrom(int nth) {
    std::lock_guard<std::mutex> lock(heapMutex);
    failIn = nth > 0 ? nth : 0;
    failOnward = failIn > 0;
}

int failedHeapAllocations() {
    std::lock_guard<std::mutex> lock(heapMutex);
    return failedCount;
}

std::vector<int> heapAllocationSizes() {
    std::lock_guard<std::mutex> lock(heapMutex);
    return takenSizes;
}

std::unique_lock<std::mutex> holdHeap() { return std::unique_lock<std::mutex>(heapMutex); }

std::optional<std::size_t> freedHeapRoom(const void* p) { return roomAt(freed, p); }

// Blocks of earlier generations stay valid and may still be freed, without counting here: what
// one test leaves behind does not show in the next.
void resetHeap() {
    std::lock_guard<std::mutex> lock(heapMutex);
    ++generation;
    liveNow = 0;
    failIn = 0;
    failOnward = false;
    failedCount = 0;
    takenSizes.clear();
    releaseAll(freed);
    heapQuiet = false;
}

void setHeapQuiet(bool on) {
    std::lock_guard<std::mutex> lock(heapMutex);
    heapQuiet = on;
}

}  // namespace standin

using namespace standin;

namespace {

void* allocate(std::size_t size, bool shareable) {
    const ProcessHeapSharing* share = shareable ? sharing.load() : nullptr;
    if (share != nullptr && size < share->threshold) share = nullptr;
    std::unique_lock<std::mutex> lock(heapMutex);
    if (injectedFailure()) return nullptr;
    if (size > std::numeric_limits<uint32_t>::max() - sizeof(Header) - kGuardSize) return nullptr;
    const std::size_t total = sizeof(Header) + size + kGuardSize;
    uint8_t* raw;
    if (share != nullptr) {
        // Other threads' blocks need not wait while the surrogate maps this one.
        lock.unlock();
        raw = static_cast<uint8_t*>(share->take(total));
        lock.lock();
    } else {
        raw = static_cast<uint8_t*>(std::malloc(total));
    }
    if (raw == nullptr) return nullptr;
    Header* header = reinterpret_cast<Header*>(raw);
    header->magic = kMagic;
    header->size = static_cast<uint32_t>(size);
    std::memset(header->guard, kGuardByte, kGuardSize);
    uint8_t* block = raw + sizeof(Header);
    if (!heapQuiet) std::memset(block, kFreshByte, size);
    std::memset(block + size, kGuardByte, kGuardSize);
    poison(header, sizeof(Header));
    poison(block + size, kGuardSize);
    try {
        blocks.emplace(block, Tracked{size, generation, share != nullptr});
    } catch (...) {
        release(Freed{size, raw, share != nullptr ? total : 0});
        return nullptr;
    }
    ++liveNow;
    if (heapQuiet) return block;
    try {
        if (takenSizes.size() < kTakenSizesKept) takenSizes.push_back(static_cast<int>(size));
    } catch (...) {
        // only the record of sizes is short then; the block itself is good
    }
    return block;
}

}  // namespace

extern "C" STANDIN_EXPORT void* ProcessHeapAlloc(std::size_t size) { return allocate(size, false); }

extern "C" STANDIN_EXPORT void* ProcessHeapAllocShared(std::size_t size) {
    return allocate(size, true);
}

extern "C" STANDIN_EXPORT void ProcessHeapShareFrom(const ProcessHeapSharing* share) {
    sharing.store(share);
}

extern "C" STANDIN_EXPORT void ProcessHeapFree(void* block) {
    if (block == nullptr) return;
    std::lock_guard<std::mutex> lock(heapMutex);
    auto it = blocks.find(block);
    if (it == blocks.end()) {
        countBadRelease();  // not ours, or freed before: leave it alone
        return;
    }
    Header* header = headerOf(block);
    uint8_t* tail = static_cast<uint8_t*>(block) + it->second.size;
    const Unpoisoned open[] = {{header, sizeof(Header)}, {tail, kGuardSize}};
    if (header->magic != kMagic || header->size != it->second.size || !guarded(header->guard) ||
        !guarded(tail))
        countBadRelease();
    if (it->second.generation == generation) --liveNow;
    const std::size_t size = it->second.size;
    const Freed held{size, header, it->second.shared ? sizeof(Header) + size + kGuardSize : 0};
    blocks.erase(it);
    // A text read from the block while it is held ends in the block's memory, the guard's last
    // byte, even for a reader that cannot know where the block ends (the 64-bit bridge's
    // marshaller, before the test library counts the stale use).
    tail[kGuardSize - 1] = 0;
    if (heapQuiet) {
        release(held);
        return;
    }
    hold(freed, block, held);
}
