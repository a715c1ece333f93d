// The small service that the transport's test child answers over its channels, shared by the
// child (i386) and the test driver (x86_64).
//
// A message is a u32 operation, a u32 argument and a payload; the empty message has an empty
// reply. Only a request's last message is answered; Add counts wherever it stands.
#ifndef QUVWJAPI_REMOTE_TESTS_TEST_SERVICE_H
#define QUVWJAPI_REMOTE_TESTS_TEST_SERVICE_H

#include <cstdint>
#include <cstring>

namespace test_service {

enum Op : uint32_t {
    kEcho = 1,     // reply: u32 messages this channel has carried so far, then the payload
    kProduce = 2,  // reply: `argument` bytes of Pattern(seed), the seed the payload's first u32
    kAdd = 3,      // adds `argument` to the channel's total; empty reply
    kTotal = 4,    // reply: the channel's total as u32
    kHang = 5,     // sleeps for a minute before it answers
    // Replies that do not hold together, written straight into the header:
    kRogueSize = 6,    // replyBytes past the block
    kRogueNumber = 7,  // the reply doorbell rung with another request's number
    kRogueBlock = 8,   // blockBytes past the end of the memory file
    // reply: the bytes of shared segment `argument` at the payload's u32 offset and u32 length,
    // as the child maps them (empty when it maps no such segment)
    kSegment = 9,
    // reply: `argument` bytes of Pattern(seed), the seed the payload's first u32, told written in
    // steps of 64 KiB as lent content is streamed; answered once the bridge has set the
    // header's requestSpare[0] (within 10 s), so that it can follow the steps before the answer
    kStream = 10,
};

constexpr uint32_t kHeadBytes = 8;

inline uint32_t PatternWord(uint32_t seed, uint32_t index) {
    uint32_t x = seed ^ (index * 0x9E3779B1u);
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return x;
}

// Bytes [from, to) of Pattern(seed) at their places in `bytes`; `from` a multiple of 4.
inline void FillPatternRange(uint8_t* bytes, uint32_t from, uint32_t to, uint32_t seed) {
    uint32_t i = from;
    for (; i + 4 <= to; i += 4) {
        const uint32_t word = PatternWord(seed, i / 4);
        std::memcpy(bytes + i, &word, 4);
    }
    if (i < to) {
        const uint32_t word = PatternWord(seed, i / 4);
        std::memcpy(bytes + i, &word, to - i);
    }
}

inline void FillPattern(uint8_t* bytes, uint32_t length, uint32_t seed) {
    FillPatternRange(bytes, 0, length, seed);
}

// The index of the first byte that differs from Pattern(seed), or `length`.
inline uint32_t FirstPatternMismatch(const uint8_t* bytes, uint32_t length, uint32_t seed) {
    for (uint32_t i = 0; i < length; i += 4) {
        const uint32_t word = PatternWord(seed, i / 4);
        const uint32_t n = length - i < 4 ? length - i : 4;
        if (std::memcmp(bytes + i, &word, n) != 0) return i;
    }
    return length;
}

}  // namespace test_service

#endif  // QUVWJAPI_REMOTE_TESTS_TEST_SERVICE_H
