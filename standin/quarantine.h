// Freed blocks are kept, poisoned, for a while before they are really released: memory that
// stays ours cannot be handed out again, so a pointer into it is told from a pointer into live
// memory, and a read through it shows garbage instead of what happened to be there.
#ifndef STANDIN_QUARANTINE_H
#define STANDIN_QUARANTINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace standin {

// Not zero: a text in a freed block has no end, and a record read from one has no zero fields.
constexpr uint8_t kFreedByte = 0xDD;

// One freed block: the bytes its owner used, and what really releasing it takes.
struct Freed {
    std::size_t size;    // from the block's address on
    void* base;          // what the release function gets back
    std::size_t length;  // of the mapping, for blocks that are one; otherwise 0
};

struct Quarantine {
    std::size_t maxBlocks;
    std::size_t maxBytes;
    void (*release)(const Freed&);  // also lifts the block's poison: its memory is reused
    std::map<uintptr_t, Freed> byAddress{};
    std::deque<uintptr_t> order{};  // oldest first
    std::size_t bytes = 0;
};

// Poisons the block at `address` and keeps it. The oldest blocks leave, really released, while
// there are more than the limits allow; the newest stays whatever its size, so a large list is
// caught as well. Out of memory for the bookkeeping, the block is released at once.
void hold(Quarantine& q, void* address, const Freed& block) noexcept;

// Releases every block it holds.
void releaseAll(Quarantine& q) noexcept;

// Bytes from `p` to the end of the held block that `p` lies in, or nullopt when it lies in none.
// The address of a block of no bytes counts as lying in it, with no bytes left.
std::optional<std::size_t> roomAt(const Quarantine& q, const void* p);

}  // namespace standin

#endif  // STANDIN_QUARANTINE_H
