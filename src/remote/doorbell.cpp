#include "remote/doorbell.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace remote {

uint64_t MonotonicNanos() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

namespace {

// The timeout as the futex call of either ABI takes it: the i386 call reads 32-bit seconds even
// where the C library's own timespec has 64-bit ones, and `long` is the word size of both.
struct FutexTimeout {
    long sec;
    long nsec;
};

void FutexWait(const uint32_t* word, uint32_t expected, uint32_t millis) {
    const FutexTimeout timeout{static_cast<long>(millis / 1000),
                               static_cast<long>(millis % 1000) * 1000000L};
    // EAGAIN (the word has changed), EINTR and ETIMEDOUT all send the caller back to look.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void FutexWake(const uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0); }

}  // namespace

SpinWindow::SpinWindow(uint32_t maxMicros)
    : max_(uint64_t{std::min(maxMicros, kMaxSpinMicros)} * 1000), nanos_(max_) {}

void SpinWindow::Hit(uint64_t waitedNanos) {
    nanos_ = std::max(nanos_, std::min(max_, 2 * waitedNanos));
}

void SpinWindow::Missed() { nanos_ = std::max(nanos_ / 2, max_ / 16); }

void Ring(uint32_t* bell, const uint32_t* sleeping, uint32_t value) {
    __atomic_store_n(bell, value, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(sleeping, __ATOMIC_SEQ_CST) != 0) FutexWake(bell);
}

bool WaitForChange(const uint32_t* bell, uint32_t* sleeping, uint32_t seen, SpinWindow* spin,
                   uint32_t sleepMillis, const std::function<bool()>& keepWaiting, uint32_t* now) {
    uint32_t value = LoadShared(bell);
    if (value != seen) {
        *now = value;
        return true;
    }
    const uint64_t start = MonotonicNanos();
    const uint64_t window = spin->nanos();
    if (window > 0) {
        for (unsigned round = 1;; ++round) {
            CpuRelax();
            value = LoadShared(bell);
            if (value != seen) {
                spin->Hit(MonotonicNanos() - start);
                *now = value;
                return true;
            }
            // The clock is cheap (vDSO) but not free: look at it every 16 rounds.
            if (round % 16 == 0 && MonotonicNanos() - start >= window) break;
        }
    }
    sleepMillis = std::max<uint32_t>(sleepMillis, 1);
    for (;;) {
        __atomic_store_n(sleeping, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(bell, __ATOMIC_SEQ_CST) == seen) FutexWait(bell, seen, sleepMillis);
        __atomic_store_n(sleeping, 0, __ATOMIC_SEQ_CST);
        value = LoadShared(bell);
        if (value != seen) {
            // An answer that came soon after the spin gave up was within reach: spin longer
            // next time. One that took longer than a whole window narrows it.
            if (MonotonicNanos() - start < window + uint64_t{kMaxSpinMicros} * 1000) {
                spin->Hit(window);
            } else {
                spin->Missed();
            }
            *now = value;
            return true;
        }
        if (keepWaiting && !keepWaiting()) return false;
    }
}

}  // namespace remote
