// Shared segments in one process: the bridge's pool maps each segment it makes into a table
// that stands for the surrogate's, through a descriptor of its own, as the control socket
// hands it over. What the table takes and refuses, what the pool keeps and unmaps, and where a
// byte of a segment lies.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "remote/segments.h"
#include "tests/checks.h"

namespace {

using remote::SegmentPlace;
using remote::SegmentPool;
using remote::SegmentTable;

// A memory file of `bytes`, sealed against shrinking when `sealed`.
int MemoryFile(uint32_t bytes, bool sealed) {
    const int fd = memfd_create("segments_test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, bytes) != 0) return -1;
    if (sealed) fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
    return fd;
}

// The table maps only a sealed memory file, whole, under a number not in use; and gives bytes
// only within a segment it maps.
void theTableTakesWhatHoldsTogether() {
    SegmentTable table;
    constexpr uint32_t kBytes = 64 * 1024;
    struct Case {
        const char* what;
        uint32_t segment;
        uint32_t stated;  // the bytes the request states
        bool sealed;
        bool mapped;
    };
    const Case cases[] = {
        {"a sealed file", 1, kBytes, true, true},
        {"its number again", 1, kBytes, true, false},
        {"a file that can shrink", 2, kBytes, false, false},
        {"more bytes than the file holds", 3, kBytes + 1, true, false},
        {"number 0", 0, kBytes, true, false},
        {"no bytes", 4, 0, true, false},
        {"fewer bytes than the file holds", 5, kBytes / 2, true, true},
    };
    for (const Case& c : cases) {
        const int fd = MemoryFile(kBytes, c.sealed);
        CHECK(fd >= 0);
        const bool mapped = table.Map(c.segment, fd, c.stated) != nullptr;
        checks::report(mapped == c.mapped, c.what, __LINE__);
        checks::report(fcntl(fd, F_GETFD) == -1, "the descriptor is closed either way", __LINE__,
                       c.what);
    }
    CHECK(table.size() == 2);
    uint8_t* at = table.BytesAt(1, 0, kBytes);
    CHECK(at != nullptr);
    if (at != nullptr) {
        std::memset(at, 0x5A, kBytes);  // every byte is there
        CHECK(table.BytesAt(1, 100, 8) == at + 100);
    }
    CHECK(table.BytesAt(1, kBytes, 0) != nullptr);
    CHECK(table.BytesAt(1, 1, kBytes) == nullptr);
    CHECK(table.BytesAt(1, 0xFFFFFFFFu, 2) == nullptr);
    CHECK(table.BytesAt(5, 0, kBytes / 2 + 1) == nullptr);
    CHECK(table.BytesAt(9, 0, 1) == nullptr);
    table.Unmap(1);
    table.Unmap(1);
    CHECK(table.BytesAt(1, 0, 1) == nullptr);
    CHECK(table.size() == 1);
}

// The pool over a table of this process: what it maps and unmaps there, and when.
struct Mapped {
    SegmentTable table;
    bool refuse = false;
    bool gone = false;
    int maps = 0;
    std::vector<uint32_t> unmapped;

    SegmentPool Pool(remote::PoolLimits limits) {
        return SegmentPool(
            [this](uint32_t segment, int fd, uint32_t bytes, uint32_t* address, bool* peerGone) {
                ++maps;
                *peerGone = gone;
                if (refuse || gone) return false;
                const uint8_t* at = table.Map(segment, dup(fd), bytes);
                *address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
                return at != nullptr;
            },
            [this](uint32_t segment) {
                unmapped.push_back(segment);
                table.Unmap(segment);
            },
            limits);
    }
};

// Blocks given back keep their segments for the next block that fits, up to the pool's limits;
// the oldest kept leave first, unmapped on both sides. Only bytes of a block lent out are found
// in a segment, with the room to its end.
void thePoolKeepsAFewSegments() {
    Mapped m;
    remote::PoolLimits limits;
    limits.segments = 2;
    limits.bytes = std::size_t{8} << 20;
    SegmentPool pool = m.Pool(limits);
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    void* a = pool.Take(kMiB);
    void* b = pool.Take(2 * kMiB);
    void* c = pool.Take(3 * kMiB);
    CHECK(a != nullptr && b != nullptr && c != nullptr);
    CHECK(m.maps == 3 && m.table.size() == 3);
    SegmentPlace place;
    CHECK(pool.Find(static_cast<uint8_t*>(b) + 10, &place));
    CHECK(place.offset == 10 && place.room == 2 * kMiB - 10);
    CHECK(m.table.BytesAt(place.segment, place.offset, place.room) != nullptr);
    CHECK(!pool.Find(static_cast<uint8_t*>(b) + 2 * kMiB, &place));
    CHECK(!pool.Find(&place, &place));

    pool.Give(a);
    pool.Give(b);
    CHECK(!pool.Find(b, &place));  // kept, but no block's
    CHECK(m.unmapped.empty());
    pool.Give(c);  // three kept: the oldest goes
    CHECK(m.unmapped.size() == 1 && m.table.size() == 2);
    // The next block that fits takes a kept segment: nothing is mapped anew.
    void* again = pool.Take(2 * kMiB - 100);
    CHECK(again == b);
    CHECK(m.maps == 3);
    // One that a kept segment would hold only by wasting more than its own size gets its own.
    void* small = pool.Take(kMiB);
    CHECK(small != nullptr && small != c);
    CHECK(m.maps == 4);
    CHECK(pool.segments() == 3);
    pool.Give(again);
    pool.Give(small);
    CHECK(pool.segments() == 2);
    CHECK(m.table.size() == 2);
}

// A surrogate that refuses a segment fails the block; one that has ended gets memory of this
// process only, which no call names as a segment.
void refusedAndGone() {
    Mapped m;
    SegmentPool pool = m.Pool(remote::PoolLimits());
    m.refuse = true;
    CHECK(pool.Take(std::size_t{1} << 20) == nullptr);
    CHECK(pool.segments() == 0);
    m.refuse = false;
    m.gone = true;
    void* local = pool.Take(std::size_t{1} << 20);
    CHECK(local != nullptr);
    SegmentPlace place;
    CHECK(!pool.Find(local, &place));
    pool.Give(local);
    CHECK(pool.segments() == 0);
    CHECK(m.unmapped.empty());
    CHECK(pool.Take(0) == nullptr);
    CHECK(pool.Take(std::size_t{remote::kMaxSegmentBytes} + 1) == nullptr);
}

}  // namespace

int main() {
    const checks::Test tests[] = {
        {"the surrogate's table takes what holds together", theTableTakesWhatHoldsTogether},
        {"the bridge's pool keeps a few segments", thePoolKeepsAFewSegments},
        {"a segment refused, and a surrogate gone", refusedAndGone},
    };
    const int failed = checks::runAll(tests);
    std::printf("%zu tests, %d failed\n", std::size(tests), failed);
    return failed == 0 ? 0 : 1;
}
