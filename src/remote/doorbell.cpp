#include "remote/doorbell.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace remote {

#ifdef _WIN32

uint64_t MonotonicNanos() {
    static const uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<uint64_t>(now.QuadPart);
    return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}

namespace {

// Sleeps on the event for up to `millis`, and on `*watch` too while it is set; a `*watch` that
// ended the sleep (its process ended) is left out from then on, and the caller asks its
// keepWaiting at once. The word is looked at again by the caller, so an
// event set for an earlier ring only costs a look.
void SleepOn(const uint32_t*, uint32_t, uint32_t millis, const Wake& wake, OsHandle* watch) {
    if (wake.event == kNoHandle) {
        Sleep(millis);
        return;
    }
    const HANDLE handles[2] = {wake.event, *watch};
    const DWORD count = *watch != kNoHandle ? 2 : 1;
    if (WaitForMultipleObjects(count, handles, FALSE, millis) == WAIT_OBJECT_0 + 1)
        *watch = kNoHandle;
}

void WakeUp(const uint32_t*, const Wake& wake) {
    if (wake.event != kNoHandle) SetEvent(wake.event);
}

OsHandle WatchOf(const Wake& wake) { return wake.watch; }

}  // namespace

#else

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

void SleepOn(const uint32_t* word, uint32_t expected, uint32_t millis, const Wake&, OsHandle*) {
    const FutexTimeout timeout{static_cast<long>(millis / 1000),
                               static_cast<long>(millis % 1000) * 1000000L};
    // EAGAIN (the word has changed), EINTR and ETIMEDOUT all send the caller back to look.
    syscall(SYS_futex, word, FUTEX_WAIT, expected, &timeout, nullptr, 0);
}

void WakeUp(const uint32_t* word, const Wake&) {
    syscall(SYS_futex, word, FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

OsHandle WatchOf(const Wake&) { return kNoHandle; }

}  // namespace

#endif

SpinWindow::SpinWindow(uint32_t maxMicros)
    : max_(uint64_t{std::min(maxMicros, kMaxSpinMicros)} * 1000), nanos_(max_) {}

void SpinWindow::Hit(uint64_t waitedNanos) {
    nanos_ = std::max(nanos_, std::min(max_, 2 * waitedNanos));
}

void SpinWindow::Missed() { nanos_ = std::max(nanos_ / 2, max_ / 16); }

void Ring(uint32_t* bell, const uint32_t* sleeping, uint32_t value, const Wake& wake) {
    __atomic_store_n(bell, value, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(sleeping, __ATOMIC_SEQ_CST) != 0) WakeUp(bell, wake);
}

bool WaitForChange(const uint32_t* bell, uint32_t* sleeping, uint32_t seen, SpinWindow* spin,
                   uint32_t sleepMillis, const std::function<bool()>& keepWaiting, uint32_t* now,
                   const Wake& wake) {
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
    OsHandle watch = WatchOf(wake);
    for (;;) {
        __atomic_store_n(sleeping, 1, __ATOMIC_SEQ_CST);
        if (__atomic_load_n(bell, __ATOMIC_SEQ_CST) == seen)
            SleepOn(bell, seen, sleepMillis, wake, &watch);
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
