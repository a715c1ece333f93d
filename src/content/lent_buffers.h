// The buffers the API lent in one returned record, each handed back exactly once.
#ifndef QUVWJAPI_LENT_BUFFERS_H
#define QUVWJAPI_LENT_BUFFERS_H

#include <cstddef>

#include "quvwapi.h"

// Releases go through ZamFreeResource with a private status record of their own, whose outcome
// is dropped: neither the status object nor the end line shows it. A buffer is handed back
// right after its bytes are copied into Java (HandBack), or, when it is not copied (a failed
// call, a length of 0, a JNI failure on the way), by HandBackAll, or at the latest when the
// owner goes, so none is lost on any path.
class LentBuffers {
public:
    explicit LentBuffers(HZAMSESSION session);
    ~LentBuffers() { HandBackAll(); }
    LentBuffers(const LentBuffers&) = delete;
    LentBuffers& operator=(const LentBuffers&) = delete;

    // Takes a buffer pointer from the returned record. Null is no buffer, and a pointer taken
    // already is not taken twice: the same address is handed back once.
    void Take(void* buffer);

    // Hands the buffer back now, if it was taken and is not back yet.
    void HandBack(void* buffer);

    // Hands back every buffer not back yet, in the order they were taken.
    void HandBackAll();

    // Document, index and object parts, and the 100 overlays.
    static constexpr std::size_t kCapacity = 3 + ZAM_MAX_OVERLAYS;

private:
    HZAMSESSION session_;
    STATUSINFO release_;
    void* buffers_[kCapacity] = {};
    std::size_t count_ = 0;
};

#endif  // QUVWJAPI_LENT_BUFFERS_H
