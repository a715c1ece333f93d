// Shared segments: memory files that hold the bridge's own large buffers (the content it sends
// or has filled under location option 1), mapped into both processes for as long as the block
// lives, so that the library reads and writes the bridge's bytes in place instead of copies that
// cross the channel twice.
//
// The bridge makes each segment: a memory file (memfd) of fixed size, its pages allocated at
// once (so that a lack of memory shows as a failed allocation, not as a fault later) and sealed
// against any change of size. Its descriptor goes to the surrogate with a MapSegment request on
// the control socket (control.h), under a number of the bridge's that is never used twice;
// the surrogate maps it whole and answers with its address there, or refuses (its address space
// is full, say), and closes the descriptor either way: the mapping keeps the memory. The bridge
// closes its own descriptor too. An UnmapSegment message, which is never answered, ends the
// surrogate's mapping.
//
// On Windows a segment is an unnamed section, committed whole when it is made; its handle goes
// to the surrogate by DuplicateHandle, named in the MapSegment request.
//
// Between blocks the bridge keeps a few segments, still mapped on both sides (SegmentPool), so
// that a run of large calls maps nothing after the first. A call names a block in a segment by
// the segment's number, the offset and the length (marshal.h); the surrogate checks all three
// against what it mapped before it hands the library an address, and the bridge checks that the
// reply names the same.
#ifndef QUVWJAPI_REMOTE_SEGMENTS_H
#define QUVWJAPI_REMOTE_SEGMENTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "remote/os_handle.h"

namespace remote {

// The label of the segments' memory files: it shows in /proc/<pid>/maps, nobody can open a file
// by it.
constexpr char kSegmentLabel[] = "quvwapi-segment";
// The bridge's buffers from this size up lie in segments; smaller ones are copied with the call.
constexpr std::size_t kSharedBufferBytes = std::size_t{1} << 20;
// The largest segment, just under 2 GiB: the 32-bit side's file sizes are signed 32-bit numbers.
// Its address space could not hold much more anyway.
constexpr uint32_t kMaxSegmentBytes = 0x7FFF0000u;
// Segments are made in steps of this many bytes, which the pool then fits larger blocks into.
constexpr uint32_t kSegmentStep = 64 * 1024;
// The most segments a surrogate keeps mapped at once.
constexpr std::size_t kMaxMappedSegments = 4096;

// The segments kept between blocks: at most so many, of at most so many bytes together. A block
// that would leave more idle has its segment unmapped on both sides.
struct PoolLimits {
    std::size_t segments = 4;
    std::size_t bytes = std::size_t{256} << 20;
};

// Where a byte of the bridge's lies: its segment's number (0: in none), its offset there, and
// the bytes from it to the segment's end.
struct SegmentPlace {
    uint32_t segment = 0;
    uint32_t offset = 0;
    uint32_t room = 0;
};

// The bridge's segments: made, mapped by the surrogate, lent out as the heap's memory and kept
// between blocks. Thread-safe.
class SegmentPool {
public:
    // Asks the surrogate to map `fd` as segment `segment` of `bytes`; true with its address
    // there, false when it refused; `*gone` when it could not be asked (it has ended).
    using Map = std::function<bool(uint32_t segment, OsHandle fd, uint32_t bytes,
                                   uint32_t* address, bool* gone)>;
    // Tells the surrogate to unmap `segment`.
    using Unmap = std::function<void(uint32_t segment)>;

    SegmentPool(Map map, Unmap unmap, PoolLimits limits = PoolLimits());
    // Unmaps what it holds here; the surrogate's mappings go with that process.
    ~SegmentPool();
    SegmentPool(const SegmentPool&) = delete;
    SegmentPool& operator=(const SegmentPool&) = delete;

    // Memory of at least `bytes`, in a segment the surrogate maps: one kept, or a new one. Once
    // the surrogate has ended, memory of this process only, which no call names as a segment
    // (its calls fail anyway). Null when no segment can be made here or the surrogate refused to
    // map it.
    void* Take(std::size_t bytes);
    // Gives back what Take gave; the segment is kept for the next block or unmapped. False when
    // `memory` is not what Take gave.
    bool Give(void* memory);
    // Where `p` lies, in a segment lent out; false when it lies in none.
    bool Find(const void* p, SegmentPlace* place) const;

    // The surrogate that mapped the segments has ended: those kept go, and those lent out are
    // this process's memory only from now on, released when given back.
    void Forget();

    // Segments made and not yet unmapped: lent out, and kept.
    std::size_t segments() const;

private:
    struct Segment {
        uint32_t number;  // 0: this process's memory only
        uint8_t* base;
        uint32_t bytes;
        bool lent;
    };
    void Release(const Segment& segment);

    Map map_;
    Unmap unmap_;
    PoolLimits limits_;
    mutable std::mutex mutex_;
    std::vector<Segment> segments_;  // kept ones in the order they were given back
    uint32_t lastNumber_ = 0;
};

// The surrogate's segments, by the bridge's numbers. Thread-safe.
class SegmentTable {
public:
    SegmentTable() = default;
    SegmentTable(const SegmentTable&) = delete;
    SegmentTable& operator=(const SegmentTable&) = delete;

    // Maps `fd` (always closed here) as segment `segment` of `bytes`: only a memory file sealed
    // against shrinking, of at least that size, under a number not in use. Its address, or null
    // when it is refused or cannot be mapped.
    uint8_t* Map(uint32_t segment, OsHandle fd, uint32_t bytes);
    // Unmaps it; a number not in use is passed over.
    void Unmap(uint32_t segment);
    // The `length` bytes at `offset` in segment `segment`; null when no such segment is mapped or
    // they run past its end.
    uint8_t* BytesAt(uint32_t segment, uint32_t offset, uint32_t length) const;
    std::size_t size() const;

private:
    struct Mapping {
        uint8_t* base;
        uint32_t bytes;
    };
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, Mapping> mappings_;
};

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SEGMENTS_H
