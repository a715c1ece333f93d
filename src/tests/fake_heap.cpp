#include "tests/fake_heap.h"

#include <cstdlib>
#include <set>

#include "process_heap.h"

namespace {

std::set<void*>& Blocks() {
    static std::set<void*> blocks;
    return blocks;
}

int badFrees = 0;

}  // namespace

extern "C" void* ProcessHeapAlloc(std::size_t size) {
    // A block of its own even for 0 bytes, as the real heap gives.
    void* block = std::malloc(size != 0 ? size : 1);
    if (block != nullptr) Blocks().insert(block);
    return block;
}

extern "C" void ProcessHeapFree(void* block) {
    if (block == nullptr) return;
    if (Blocks().erase(block) == 0) {
        ++badFrees;  // not ours, or freed already: leave it alone
        return;
    }
    std::free(block);
}

namespace fakeheap {

int LiveBlocks() { return static_cast<int>(Blocks().size()); }
int BadFrees() { return badFrees; }

}  // namespace fakeheap
