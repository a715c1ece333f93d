// What the surrogate answers to one message of the bridge's: a call made with the library, a
// piece of what the library lent, the answer of the library's control entry to a control
// message, or a refusal saying why none could be done. Nothing here
// knows of channels or threads: a surrogate thread keeps one Service per channel.
#ifndef QUVWJAPI_REMOTE_SERVICE_H
#define QUVWJAPI_REMOTE_SERVICE_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "remote/marshal.h"

namespace remote {

class Service {
public:
    // `library` and `lent` are the process's, shared by every channel's Service; both must
    // outlive it. `control` is the library's control entry (kControlEntry), null for a library
    // without one. `segments` reaches the process's shared segments, where a call's own buffers
    // may lie; without it such a call is refused.
    Service(const Library& library, LentParts* lent, ControlEntry control = nullptr,
            SegmentBytes segments = nullptr)
        : library_(library), lent_(lent), control_(control) {
        frame_.segments = std::move(segments);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The answer to `message` in `*out`: the reply to a call, which the library ran; the lent
    // bytes a read asked for; or a refusal, for a message that does not hold together, of a
    // type that is not asked of the surrogate, or whose reply cannot be made. Empty only when
    // not even the refusal could be made (no memory).
    void Answer(const uint8_t* message, std::size_t size, Message* out);
    // The same answer written where `room` gives room for it, its size in `*length` (0 when not
    // even the refusal could be made). The message is read whole before the answer is written,
    // so the room may be where the message lies. `progress` hears how much of the answer to a
    // read of lent memory is written while it is read.
    void Answer(const uint8_t* message, std::size_t size, const RoomFor& room, uint32_t* length,
                const Progress& progress = nullptr);

private:
    void Refuse(std::size_t function, bool called, Error why, const RoomFor& room,
                uint32_t* length);

    const Library& library_;
    LentParts* lent_;
    ControlEntry control_;
    Frame frame_;  // the copies of the current call, reused call after call
};

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SERVICE_H
