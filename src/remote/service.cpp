#include "remote/service.h"

namespace remote {

void Service::Refuse(std::size_t function, bool called, Error why, const RoomFor& room,
                     uint32_t* length) {
    if (encodeRefusal(function, called, why, room, length) != nullptr) *length = 0;
}

void Service::Answer(const uint8_t* message, std::size_t size, const RoomFor& room,
                     uint32_t* length, const Progress& progress) {
    *length = 0;
    if (size < 8) return Refuse(0, false, "a message shorter than its header", room, length);
    const auto type = static_cast<Type>(message[4] | message[5] << 8);
    if (type == Type::ReadLent) {
        if (Error e = serveReadLent(message, size, *lent_, room, length, progress))
            Refuse(0, false, e, room, length);
        return;
    }
    if (type == Type::Control) {
        if (Error e = answerControl(message, size, control_, room, length))
            Refuse(0, false, e, room, length);
        return;
    }
    if (type != Type::Call)
        return Refuse(0, false, "a message of a type the surrogate is not asked", room, length);
    if (Error e = decodeCall(message, size, &frame_)) return Refuse(0, false, e, room, length);
    // From here on the message is not read: the frame holds copies of all it said.
    const int result = invoke(library_, frame_);
    if (Error e = encodeReply(frame_, result, lent_, room, length))
        Refuse(frame_.function, true, e, room, length);
}

void Service::Answer(const uint8_t* message, std::size_t size, Message* out) {
    uint32_t length = 0;
    Answer(message, size,
           [out](uint32_t bytes) {
               out->resize(bytes);
               return out->data();
           },
           &length);
    out->resize(length);
}

}  // namespace remote
