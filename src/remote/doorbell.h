// Doorbells: how the two processes of a channel wake each other.
//
// A doorbell is a 32-bit word in the shared block that holds the number of the latest request
// (or of the latest reply). The side that waits for a new number first spins on the word, since
// the other side usually answers within microseconds and waking a sleeping thread costs tens of
// them. Then it sleeps on the word with a futex, each sleep bounded, so that between sleeps it
// can look at the other process (or at its own reasons to stop). The block is shared between
// two processes, so these are the shared futex operations, without FUTEX_PRIVATE_FLAG; they
// work between a 64-bit and a 32-bit process on the same page.
//
// Beside each doorbell, the waiting side keeps a "sleeping" word that it sets just before it
// sleeps, so that the ringing side makes the wake-up call only when someone sleeps. Both words
// are written and read in sequentially consistent order (a full fence on x86), which closes the
// race of a ring between the sleeper's last look and its sleep: either the ringer sees the
// sleeping word set, or the sleeper sees the new number, and the futex itself refuses to sleep
// once the word has changed.
#ifndef QUVWJAPI_REMOTE_DOORBELL_H
#define QUVWJAPI_REMOTE_DOORBELL_H

#include <cstdint>
#include <functional>

#include "remote/os_handle.h"

namespace remote {

// What wakes a sleeping side besides the word. On Linux nothing: the futex sleeps on the word
// itself. On Windows an auto-reset event of the channel's, set by the ringing side when the
// other sleeps, and, for the waiting side, the other process's handle, which ends a sleep at
// once when that process ends.
struct Wake {
#ifdef _WIN32
    OsHandle event = kNoHandle;
    OsHandle watch = kNoHandle;
#endif
};

// The most a waiting side spins before it sleeps.
constexpr uint32_t kMaxSpinMicros = 50;

// How one side of a channel waits.
struct WaitOptions {
    uint32_t spinMicros = kMaxSpinMicros;  // at most kMaxSpinMicros; 0: sleep at once
    uint32_t sleepMillis = 100;            // the bound of one sleep (at least 1)
};

// Loads and stores of the words in the shared block. The other process may write any of them
// at any time, so each is read once into a local and checked there.
inline uint32_t LoadShared(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }
inline void StoreShared(uint32_t* word, uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_RELEASE);
}

// The monotonic clock, in nanoseconds.
uint64_t MonotonicNanos();

// What a spinning loop does between its looks.
inline void CpuRelax() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#endif
}

// The spin window of one waiting side, adapted to how soon its numbers have been coming. A
// number that came while spinning widens it to twice that wait (up to the setting); a wait
// that had to sleep halves it, down to a floor of a sixteenth of the setting, where a quick
// answer can still widen it again. So a side whose peer answers at once spins about as long as
// an answer takes, and one whose peer is busy for milliseconds wastes little per wait.
class SpinWindow {
public:
    explicit SpinWindow(uint32_t maxMicros);
    uint64_t nanos() const { return nanos_; }
    void Hit(uint64_t waitedNanos);
    void Missed();

private:
    uint64_t max_;
    uint64_t nanos_;
};

// Sets `bell` to `value` and wakes the other side when its `sleeping` word says it sleeps.
void Ring(uint32_t* bell, const uint32_t* sleeping, uint32_t value, const Wake& wake = Wake());

// Waits until `bell` holds a number other than `seen` and returns it in `*now`: true. After
// every sleep that ended without one, `keepWaiting` is asked (when it is set); false from it
// ends the wait: false, `*now` untouched. `sleeping` is this side's sleeping word. A sleep
// that the end of `wake.watch` cut short asks `keepWaiting` at once; later sleeps leave it out.
bool WaitForChange(const uint32_t* bell, uint32_t* sleeping, uint32_t seen, SpinWindow* spin,
                   uint32_t sleepMillis, const std::function<bool()>& keepWaiting, uint32_t* now,
                   const Wake& wake = Wake());

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_DOORBELL_H
