// Calls of the native API as messages between two processes: the 64-bit bridge's proxy, which
// makes a call with its own memory, and the 32-bit surrogate, which makes it with copies in its
// own memory and answers with what the library left there. Written once over the call table
// (quvwapi_calls.h): nothing here tells one function from another.
//
// Neither side trusts the other's bytes. Every length, count, token and offset in a message is
// checked before it is used, and a message that does not hold together is refused whole, before
// anything is written. No pointer of either process is in a message, except the addresses of the
// library's process in the records' address fields (4 bytes, as the records hold them), and the
// caller's addresses of its memory arguments, which the surrogate only compares.
//
// Every field is a little-endian number of fixed width, and every part starts at a multiple of
// 4 bytes from the message's start (bytes are followed by zeros up to the next one):
//   header       u32 size of the whole message, u16 type (Type), u16 function (kFunctions index)
//   call         per argument in the table's order: a number as u32; a text (without its zero)
//                as u32 length (kNull for a null pointer) and its bytes; memory as u32 length
//                (kNull for a null pointer), the caller's address of it as u64 (two u32, the low
//                first: only a name for the memory, never read through) and its bytes. Then u32
//                count of the caller's own buffers, each as u32 token, u32 length, u32 segment
//                and u32 offset (the shared segment it lies in and where, segments.h; 0 and 0
//                for none) and, unless it lies in a segment, its bytes.
//   reply        i32 result; the image of each argument that travels both ways, as in the call
//                but without the caller's address;
//                the own buffers, as in the call; u32 length (kNull for none) and the bytes of
//                the list lent in the first result set (pRetVals1, usCount1 x the list entry).
//   read lent    u32 address, u32 offset, u32 length
//   lent bytes   u32 length and the bytes: fewer than asked when the read came up short
//   refusal      u32 1 when the library was called, else 0; u32 length and the reason's bytes
//   control      u32 length and the request's bytes, for the library's control entry
//   control answer  u32 length and the answer's bytes, as the control entry gave them
// In the records' images a caller's own buffer is named by a token in [kFirstToken, kLastToken],
// a range no process maps, so a token is never taken for an address the library lent. Tokens
// stand only in address fields whose length is a count of bytes; in the others (the status's)
// a number of that range is the number it is. A buffer that lies in a shared segment, mapped by
// both processes, crosses as its place there instead of its bytes: the surrogate hands the
// library its own address of those bytes, which the library reads and writes in place.
#ifndef QUVWJAPI_REMOTE_MARSHAL_H
#define QUVWJAPI_REMOTE_MARSHAL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "quvwapi_calls.h"

namespace remote {

using quvwapi::kFunctionCount;
using quvwapi::kMaxArgs;

enum class Type : uint16_t {
    Call = 1,
    Reply = 2,
    ReadLent = 3,
    LentBytes = 4,
    Refusal = 5,
    Control = 6,
    ControlAnswer = 7,
};

constexpr uint32_t kNull = 0xFFFFFFFF;  // the length of a null text or memory, of no list
constexpr uint32_t kFirstToken = 0x1000;
constexpr uint32_t kLastToken = 0xFFFF;
constexpr uint32_t kMaxLentPiece = uint32_t{32} << 20;  // the most one read of lent memory takes

// Buffers of the caller's own in one call: those its DOCBUFFER names (one per call at most).
constexpr std::size_t kMaxOwnBuffers = quvwapi::kDocBufferAddresses.size();

// An argument as a native function received it: the integer, or the pointer.
struct Arg {
    int64_t value;
    void* pointer;
};

template <typename T>
Arg toArg(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return {0, const_cast<void*>(static_cast<const void*>(value))};
    } else {
        return {static_cast<int64_t>(value), nullptr};
    }
}

using Message = std::vector<uint8_t>;

// Room for a message of `size` bytes where it is to be written: in a Message, or in place in a
// channel's area; null when there is none. Each encoder below measures the message first, asks
// for its room once, and writes it there; those that take a Message give it that size.
using RoomFor = std::function<uint8_t*(uint32_t size)>;

// Why a message was refused or could not be made; null when all went well.
using Error = const char*;

// ---- the proxy's side: the caller's memory ----

// The caller's own buffer that an address field of its DOCBUFFER names, or null when the field
// names none of its buffers (then it travels as the number it is). In a 32-bit caller the field
// is the buffer's address: inProcessBuffer.
using OwnBufferAt = void* (*)(uint32_t address);
void* inProcessBuffer(uint32_t address);

// Where the caller's byte at `buffer` lies when it lies in a shared segment: the segment's
// number, the offset and the bytes from there to the segment's end; false when it lies in none.
using SegmentOf = bool (*)(const void* buffer, uint32_t* segment, uint32_t* offset,
                           uint32_t* room);

// The call's message: every number, text and memory argument, the memory's address fields as
// they are but for the caller's own buffers, which go as tokens with their stated length of
// bytes (the longest, when several fields name one buffer). An own buffer that `segments` places
// in a shared segment goes as its place there, and must end within it.
Error encodeCall(std::size_t function, const Arg* args, OwnBufferAt own, Message* out,
                 SegmentOf segments = nullptr);
Error encodeCall(std::size_t function, const Arg* args, OwnBufferAt own, const RoomFor& room,
                 uint32_t* size, SegmentOf segments = nullptr);

// A list the library lent, as the reply holds it: `length` bytes at `bytes`, inside the reply.
struct LentList {
    uint32_t address = 0;  // pRetVals1, an address of the library's process
    const uint8_t* bytes = nullptr;  // null: no list came
    uint32_t length = 0;
};

struct Reply {
    int result = 0;
    LentList list;
};

// Checks the reply to the call of `function` with `args` (the arguments encodeCall had, their
// memory as it was then), then writes every image back into the caller's memory (tokens back
// to the caller's own values) and the own buffers' bytes back into them, but for those in shared
// segments (by `segments`, as the call had them), which the library wrote in place. A refused
// reply writes nothing. The list stays in the reply, which must outlive its use.
Error applyReply(const uint8_t* message, std::size_t size, std::size_t function, const Arg* args,
                 OwnBufferAt own, Reply* reply, SegmentOf segments = nullptr);

// ---- the surrogate's side: copies in its own memory ----

// The surrogate's copies of a caller's memory arguments, kept by the caller's address from call
// to call, as in-process the library sees the caller's own memory: memory passed again at one
// address (a status record used for a call and then for its hand-back) reaches the library at
// one address, and memory at distinct addresses at distinct ones. The last kKept addresses are
// kept, each with a copy of up to kMaxKeptBytes (the largest record); longer memory (an
// attribute list of many entries) gets a copy of its own for the call.
class CallerCopies {
public:
    static constexpr std::size_t kKept = 256;
    static constexpr uint32_t kMaxKeptBytes = 4096;

    // A new call: the copies the last one used may be taken again, or for other addresses.
    void beginCall() { callStart_ = clock_; }
    // The copy for `length` bytes at the caller's `address`, for the call begun; grown when a
    // larger one comes. Null when it is not kept: too long, or the address already used by the
    // call for fewer bytes (its copy cannot move under the argument that points to it).
    uint8_t* copyFor(uint64_t address, uint32_t length);
    // The addresses kept.
    std::size_t size() const { return used_; }

private:
    struct Copy {
        uint64_t address = 0;
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t capacity = 0;
        uint64_t lastUse = 0;  // clock_ when last used; past callStart_: by the call at hand
    };
    Copy copies_[kKept];
    std::size_t used_ = 0;
    uint64_t clock_ = 0;
    uint64_t callStart_ = 0;
};

// The surrogate's shared segments, as a call's decoding reaches them (segments.h): the `length`
// bytes at `offset` in segment `segment`, or null where no segment of that number is mapped or
// they run past its end.
using SegmentBytes = std::function<uint8_t*(uint32_t segment, uint32_t offset, uint32_t length)>;

// One call rebuilt: arguments pointing into copies that the frame holds. Reused call after
// call; decodeCall starts it afresh, but for the copies kept by the caller's address.
struct Frame {
    struct Own {
        uint32_t token;
        uint32_t length;
        uint8_t* copy;     // the frame's copy, or the bytes in their segment
        uint32_t segment;  // 0: a copy
        uint32_t offset;
    };
    std::size_t function = kFunctionCount;
    Arg args[kMaxArgs] = {};
    Own own[kMaxOwnBuffers] = {};
    std::size_t ownCount = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks;  // texts, own buffers, images not kept
    CallerCopies copies;                              // the memory arguments' images
    SegmentBytes segments;  // the process's shared segments; unset: an own buffer in one is refused
};

// Rebuilds a call: zero-terminated texts, copies of the memory, copies of the caller's own
// buffers where their tokens were, or their bytes in place in their shared segments. A refused
// message leaves a frame that must not be invoked.
Error decodeCall(const uint8_t* message, std::size_t size, Frame* frame);

// The library's functions in kFunctions order, every one filled in: in the surrogate from the
// loaded library, in a test from the stand-in.
using AnyFunction = void (*)();
using Library = std::array<AnyFunction, kFunctionCount>;

// Calls the function with the C types of its declaration in quvwapi.h.
int invoke(const Library& library, std::size_t function, const Arg* args);
int invoke(const Library& library, const Frame& frame);

// The content the library lent in the replies (an address field with a stated count of bytes:
// DOCBUFFER's under option 0, DOCOVERLAYS' parts), which the proxy fetches after the call: the
// surrogate reads only within these, until the address comes back through ZamFreeResource.
class LentParts {
public:
    void add(uint32_t address, uint32_t length);  // the longest length stated for it counts
    void remove(uint32_t address);
    bool holds(uint32_t address, uint32_t offset, uint32_t length) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<uint32_t, uint32_t> lengths_;
};

// The reply: the result, every image the call may have written (the own buffers' copies as
// their tokens again), the own buffers' bytes, and the list the call lent, copied in. The
// content it lent goes into `lent`; the address a hand-back gave leaves it.
Error encodeReply(const Frame& frame, int result, LentParts* lent, Message* out);
Error encodeReply(const Frame& frame, int result, LentParts* lent, const RoomFor& room,
                  uint32_t* size);

// ---- lent memory, fetched in pieces after the call ----

// The proxy's request for `length` bytes at `offset` in the block the library lent at `address`.
Error encodeReadLent(uint32_t address, uint32_t offset, uint32_t length, Message* out);
Error encodeReadLent(uint32_t address, uint32_t offset, uint32_t length, const RoomFor& room,
                     uint32_t* size);

// Where the bytes of an answer to a read of lent memory start in it. The bridge may copy them
// from there while the surrogate is still reading (BridgeChannel::Call with a Stream).
constexpr uint32_t kLentBytesAt = 12;

// Told, as a read goes on, how many bytes are done: of the read (readLent), or of the answer
// from its start (serveReadLent). Each number is larger than the one before.
using Progress = std::function<void(uint32_t done)>;

// The surrogate's read of lent memory, in its own process: the bytes read, fewer than `length`
// when the memory ends (or cannot be read) before, as when the library stated a length beyond
// the block it lent. Plain copies, in steps, once GuardLentReads has made a fault in them come
// back as a short read; through the kernel otherwise, which stops at a page it cannot read. On
// Windows plain copies always, of the pages from the block's start on that are committed and
// readable without a fault, up to the first that is not.
uint32_t readLent(uint32_t address, uint32_t offset, uint32_t length, uint8_t* out,
                  const Progress& progress = nullptr);

// The surrogate's handler of SIGSEGV and SIGBUS, under which readLent copies lent memory itself
// (the kernel's read costs twice a copy, in pinning the pages). A fault outside readLent goes
// on to the handler before it or to the default action, so that the process ends as it would
// have; should the library put a handler of its own in its place, readLent reads through the
// kernel again. False when the handler could not be set. On Windows no handler is set: it only
// picks the copy's instructions, and is always true.
bool GuardLentReads();

// The surrogate's answer to a request within what `lent` holds: the bytes, read with readLent;
// only those read, when the read comes up short. The request is read whole before the answer is
// written: the room may be where it lies. `progress` hears how much of the answer is written.
Error serveReadLent(const uint8_t* message, std::size_t size, const LentParts& lent, Message* out);
Error serveReadLent(const uint8_t* message, std::size_t size, const LentParts& lent,
                    const RoomFor& room, uint32_t* answered, const Progress& progress = nullptr);

// Checks the answer to a request of `length` bytes; `bytes` then points to them, in the message,
// and `got` says how many came: fewer than asked for a short read.
Error applyLentBytes(const uint8_t* message, std::size_t size, uint32_t length,
                     const uint8_t** bytes, uint32_t* got);

// ---- refusals: the surrogate's answer to a message it did not take ----

// The longest reason a refusal carries; a longer one is cut.
constexpr uint32_t kMaxReason = 200;

// A refusal of a message to `function` (0 where the message names none) for `why`; `called`
// when the library ran the call and only its reply could not be made.
Error encodeRefusal(std::size_t function, bool called, const char* why, Message* out);
Error encodeRefusal(std::size_t function, bool called, const char* why, const RoomFor& room,
                    uint32_t* size);

// Whether `message` is a well-formed refusal; then the reason, as a zero-terminated text of at
// most kMaxReason bytes, goes to `why`, and whether the library ran the call to `called`.
bool readRefusal(const uint8_t* message, std::size_t size, char (&why)[kMaxReason + 1],
                 bool* called);

// ---- control: the test kit's requests to the library the surrogate loaded ----

// The stand-in's state (its journal, its queued outcomes) lives in the surrogate with it; the test
// kit in the 64-bit process reaches it through control messages, whose bytes only the stand-in
// and the kit read. The surrogate hands each to the library's entry point of this name, which
// the stand-in exports and the API library lacks; without it, control messages are refused.
constexpr char kControlEntry[] = "QuvStandInControl";

// The control entry gives its answer to `answer` once, before it returns 0; another result
// means it had none to give (no memory).
using ControlAnswer = void (*)(void* context, const uint8_t* bytes, uint32_t length);
using ControlEntry = int (*)(const uint8_t* request, uint32_t length, ControlAnswer answer,
                             void* context);

// A control message (Type::Control) or its answer (Type::ControlAnswer) with `length` bytes,
// written into the room it is given (its size in `*size`), or into `*out`.
Error encodeControl(Type type, const uint8_t* bytes, std::size_t length, const RoomFor& room,
                    uint32_t* size);
Error encodeControl(Type type, const uint8_t* bytes, std::size_t length, Message* out);

// Checks a control message or answer of `type`; `*bytes` and `*length` then name its bytes,
// inside the message.
Error readControl(Type type, const uint8_t* message, std::size_t size, const uint8_t** bytes,
                  uint32_t* length);

// The surrogate's answer to a control message: the answer `entry` gives to its bytes, written
// into the room it is given (which may be where the message lies), or into `*out`.
Error answerControl(const uint8_t* message, std::size_t size, ControlEntry entry,
                    const RoomFor& room, uint32_t* answered);
Error answerControl(const uint8_t* message, std::size_t size, ControlEntry entry, Message* out);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_MARSHAL_H
