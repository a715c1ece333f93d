// Under AddressSanitizer the stand-in also tells the sanitizer which of its bytes no caller may
// touch: the heap's headers and guard bytes, the few bytes that round a lent block up to its
// 4-byte size, and every freed or handed-back block while it is held. A stray read or write
// then stops the process where it happens, instead of showing later as a damaged guard, or not
// at all. Without the sanitizer these do nothing.
#ifndef STANDIN_POISON_H
#define STANDIN_POISON_H

#include <cstddef>

#if defined(STANDIN_ASAN_POISON)
#include <sanitizer/asan_interface.h>
#endif

namespace standin {

inline void poison(const void* p, std::size_t n) {
#if defined(STANDIN_ASAN_POISON)
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

inline void unpoison(const void* p, std::size_t n) {
#if defined(STANDIN_ASAN_POISON)
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

// The stand-in's own look at bytes it keeps poisoned: open for the scope, poisoned again after.
class Unpoisoned {
public:
    Unpoisoned(const void* p, std::size_t n) : p_(p), n_(n) { unpoison(p_, n_); }
    ~Unpoisoned() { poison(p_, n_); }
    Unpoisoned(const Unpoisoned&) = delete;
    Unpoisoned& operator=(const Unpoisoned&) = delete;

private:
    const void* p_;
    std::size_t n_;
};

}  // namespace standin

#endif  // STANDIN_POISON_H
