#include "remote/service.h"

namespace remote {

void Service::Refuse(std::size_t function, bool called, Error why, Message* out) {
    if (encodeRefusal(function, called, why, out) != nullptr) out->clear();
}

void Service::Answer(const uint8_t* message, std::size_t size, Message* out) {
    if (size < 8) return Refuse(0, false, "a message shorter than its header", out);
    const auto type = static_cast<Type>(message[4] | message[5] << 8);
    if (type == Type::ReadLent) {
        if (Error e = serveReadLent(message, size, *lent_, out)) Refuse(0, false, e, out);
        return;
    }
    if (type == Type::Control) {
        if (Error e = answerControl(message, size, control_, out)) Refuse(0, false, e, out);
        return;
    }
    if (type != Type::Call)
        return Refuse(0, false, "a message of a type the surrogate is not asked", out);
    if (Error e = decodeCall(message, size, &frame_)) return Refuse(0, false, e, out);
    const int result = invoke(library_, frame_);
    if (Error e = encodeReply(frame_, result, lent_, out)) Refuse(frame_.function, true, e, out);
}

}  // namespace remote
