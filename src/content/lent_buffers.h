// The buffers the API lent in one returned record, each handed back exactly once.
#ifndef QUVWJAPI_LENT_BUFFERS_H
#define QUVWJAPI_LENT_BUFFERS_H

#include <cstddef>

#include "quvwapi.h"

// Releases go through ZamFreeResource with a private status record of their own, whose outcome
// is dropped: neither the status object nor the end line shows it. A record may name one
// buffer in several slots (the document and an overlay, say): each slot is a use, and the buffer
// goes back once, right after its last use has been copied into Java (Used), so no copy reads a
// block the API has back already. A buffer some use of which is not copied (a failed call, a
// length of 0, a JNI failure on the way) goes back by HandBackAll, or at the latest when the
// owner goes, so none is lost on any path.
class LentBuffers {
public:
    explicit LentBuffers(HZAMSESSION session);
    ~LentBuffers() { HandBackAll(); }
    LentBuffers(const LentBuffers&) = delete;
    LentBuffers& operator=(const LentBuffers&) = delete;

    // Takes one use of a buffer address from the returned record. Null is no buffer; an address
    // taken already counts one more use of the same buffer.
    void Take(ZamPtr buffer);

    // One use of the buffer has been copied into Java: hands it back when that was its last.
    void Used(ZamPtr buffer);

    // Hands back every buffer not back yet, in the order they were first taken.
    void HandBackAll();

    // A buffer's bytes could not all be read (CopyFromLent's code): the first such code stays,
    // for the call's result (DeliveryFailed); 0 while every read was whole.
    void ReadFailed(int code) {
        if (failure_ == 0) failure_ = code;
    }
    int failure() const { return failure_; }

    // Document, index and object parts, and the 100 overlays.
    static constexpr std::size_t kCapacity = 3 + ZAM_MAX_OVERLAYS;

private:
    struct Lent {
        ZamPtr buffer;
        std::size_t uses;  // not yet copied; 0 once back
    };
    void HandBack(Lent* lent);

    HZAMSESSION session_;
    STATUSINFO release_;
    Lent lent_[kCapacity] = {};
    std::size_t count_ = 0;
    int failure_ = 0;
};

#endif  // QUVWJAPI_LENT_BUFFERS_H
