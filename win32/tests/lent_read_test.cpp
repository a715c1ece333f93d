// The surrogate's reads of lent memory on Windows, where no signal turns a faulting copy into a
// short read: a read that runs into a page it cannot read stops there and says how much it read,
// whatever makes the page unreadable, and leaves the page as it was.
//
// readLent takes 32-bit addresses, the surrogate's: the blocks are placed below 4 GiB, at the
// first free place from 256 MiB up, so that the test runs in a 64-bit process too.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "remote/marshal.h"
#include "tests/checks.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPage = 4096;

Bytes Pattern(std::size_t size, int seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

uint32_t AddressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// `pages` pages reserved below 4 GiB, the first `committed` of them committed read-write.
uint8_t* LowPages(uint32_t pages, uint32_t committed) {
    const SIZE_T size = SIZE_T{pages} * kPage;
    for (uintptr_t at = uintptr_t{256} << 20; at + size < (uintptr_t{1} << 32); at += 1u << 20) {
        void* reserved = VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE, PAGE_NOACCESS);
        if (reserved == nullptr) continue;
        if (committed > 0 &&
            VirtualAlloc(reserved, SIZE_T{committed} * kPage, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
            VirtualFree(reserved, 0, MEM_RELEASE);
            return nullptr;
        }
        return static_cast<uint8_t*>(reserved);
    }
    return nullptr;
}

DWORD ProtectionAt(const void* at) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(at, &info, sizeof info);
    return info.Protect;
}

// How the page after the readable one is made unreadable.
struct Ending {
    const char* name;
    bool commit;   // committed (else only reserved)
    DWORD protect;
};

// A block of 10 bytes at the end of a readable page, which the library says is 30, before a page
// that cannot be read: what the proxy gets back through a request and its answer.
void ShortBeforeAnUnreadablePage() {
    const Ending endings[] = {
        {"no access", true, PAGE_NOACCESS},
        {"guard page", true, PAGE_READWRITE | PAGE_GUARD},
        {"reserved, not committed", false, 0},
    };
    for (const Ending& ending : endings) {
        uint8_t* first = LowPages(2, 1);
        CHECK(first != nullptr);
        if (first == nullptr) return;
        const Bytes fill = Pattern(kPage, 9);
        std::memcpy(first, fill.data(), kPage);
        if (ending.commit) {
            CHECK(VirtualAlloc(first + kPage, kPage, MEM_COMMIT, PAGE_READWRITE) != nullptr);
            DWORD was = 0;
            CHECK(VirtualProtect(first + kPage, kPage, ending.protect, &was) != 0);
        }
        remote::LentParts lent;
        const uint32_t block = AddressOf(first + kPage - 10);
        lent.add(block, 30);
        struct Case {
            uint32_t offset, length, read;
        } const cases[] = {{0, 10, 10}, {0, 30, 10}, {4, 20, 6}, {10, 20, 0}, {29, 1, 0}};
        for (const Case& c : cases) {
            remote::Message request, answer;
            CHECK(remote::encodeReadLent(block, c.offset, c.length, &request) == nullptr);
            CHECK(remote::serveReadLent(request.data(), request.size(), lent, &answer) == nullptr);
            const uint8_t* bytes = nullptr;
            uint32_t count = 0xFFFF;
            CHECK(remote::applyLentBytes(answer.data(), answer.size(), c.length, &bytes, &count) ==
                  nullptr);
            if (count != c.read) {
                std::fprintf(stderr, "  %s: %u bytes at %u of 30 read, %u readable\n", ending.name,
                             count, c.offset, c.read);
            }
            CHECK(count == c.read);
            CHECK(bytes != nullptr &&
                  Bytes(bytes, bytes + count) == Bytes(fill.end() - 10 + c.offset,
                                                       fill.end() - 10 + c.offset + count));
        }
        // The page was never touched: a guard page still guards.
        if (ending.commit) CHECK(ProtectionAt(first + kPage) == ending.protect);
        VirtualFree(first, 0, MEM_RELEASE);
    }
}

// A long read over pages of several protections (several regions) that meets the end in its
// second step: every readable byte counts, and each step is told as it is done.
void LongReadOverRegions() {
    constexpr uint32_t kReadable = 48 * kPage;  // 192 KiB
    uint8_t* first = LowPages(49, 48);
    CHECK(first != nullptr);
    if (first == nullptr) return;
    const Bytes fill = Pattern(kReadable, 5);
    std::memcpy(first, fill.data(), kReadable);
    DWORD was = 0;
    CHECK(VirtualProtect(first + 8 * kPage, 8 * kPage, PAGE_READONLY, &was) != 0);
    CHECK(VirtualProtect(first + 40 * kPage, 4 * kPage, PAGE_EXECUTE_READ, &was) != 0);
    const uint32_t from = kReadable - 100000;  // 100,000 bytes left, stated as 150,000
    Bytes out(150000);
    std::vector<uint32_t> told;
    remote::GuardLentReads();
    const uint32_t got = remote::readLent(AddressOf(first + from), 0, 150000, out.data(),
                                          [&told](uint32_t done) { told.push_back(done); });
    CHECK(got == 100000u);
    CHECK(Bytes(out.begin(), out.begin() + got) == Bytes(fill.begin() + from, fill.end()));
    CHECK(told.size() >= 2 && told.back() == got && std::is_sorted(told.begin(), told.end()));
    // Wholly readable: all of it.
    Bytes whole(kReadable);
    CHECK(remote::readLent(AddressOf(first), 0, kReadable, whole.data()) == kReadable);
    CHECK(whole == fill);
    VirtualFree(first, 0, MEM_RELEASE);
}

}  // namespace

int main() {
    const checks::Test tests[] = {
        {"a read stops at a page it cannot read", ShortBeforeAnUnreadablePage},
        {"a long read over several regions stops where they end", LongReadOverRegions},
    };
    const int failed = checks::runAll(tests);
    const int count = static_cast<int>(sizeof tests / sizeof tests[0]);
    std::printf("%d passed, %d failed\n", count - failed, failed);
    return failed == 0 ? 0 : 1;
}
