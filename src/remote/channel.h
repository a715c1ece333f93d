// Channels: one shared block per calling thread, between the 64-bit bridge and the 32-bit
// surrogate, carrying opaque messages.
//
// The block is a memory file (memfd) that the bridge makes, seals against shrinking and hands
// to the surrogate; both map it whole. It starts with a header of fixed-width fields, laid out
// the same in both processes, and the message area follows it to the block's end. The two
// sides take turns: the bridge owns the area until it rings the request doorbell, the
// surrogate from then until it rings the reply doorbell.
//
// A request is a batch: one or more messages, each framed as a u32 length, a u32 zero and the
// bytes, padded with zeros to a multiple of 8, one after the other from the area's start. The
// surrogate handles them in order and answers the last one only: the reply is one message of
// replyBytes at the area's start, written over the request. A posted request is one whose reply
// the bridge does not wait for; it collects it before the channel's next message goes out.
//
// The block grows when a message or a reply does not fit: the side that needs the room extends
// the same memory file (fallocate, so that a lack of memory is an error here and not a fault
// later), remaps its own view and writes the new size in the header before it rings; the other
// side remaps when it sees the size. Growing the file in place means that no descriptor has to
// cross again, and that the surrogate can grow a block for a long reply as well as the bridge
// for a long request. The seal against shrinking means that neither process can make the other
// fault on its mapping: each maps no more than the file's size, and the file never gets
// shorter.
//
// Neither side trusts what the other wrote. Each reads a header field once into a local and
// checks it: sizes within the block and within the file, the sequence number the one expected,
// a status or flag it knows. A request that does not hold together is refused (and the channel
// goes on, unless its sequence number was wrong); a reply that does not is reported as corrupt,
// and the bridge's channel is out of use from then on.
//
// On Windows the header and the area are two unnamed sections and a larger area is a new
// section (channel_memory_win32.cpp); the doorbells also set an event each. Everything else is
// the same.
//
// A channel serves one thread on each side at a time; nothing here is thread-safe.
#ifndef QUVWJAPI_REMOTE_CHANNEL_H
#define QUVWJAPI_REMOTE_CHANNEL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "remote/doorbell.h"
#include "remote/os_handle.h"

namespace remote {

constexpr uint32_t kChannelMagic = 0x43565551;  // "QUVC" in the block's first bytes
constexpr uint32_t kChannelLayout = 2;
constexpr uint32_t kHeaderBytes = 192;
constexpr uint32_t kFrameBytes = 8;  // the length and the zero word before each message
constexpr uint32_t kFrameAlign = 8;
// The largest block: the surrogate's 32-bit address space has to hold it, and several.
constexpr uint32_t kMaxBlockBytes = uint32_t{1} << 30;
constexpr uint32_t kDefaultAreaBytes = 64 * 1024;

// requestFlags
constexpr uint32_t kRequestPosted = 1;  // the bridge will not read the reply
constexpr uint32_t kRequestClose = 2;   // the bridge is done with the channel; no message
constexpr uint32_t kKnownRequestFlags = kRequestPosted | kRequestClose;

// replyStatus
enum class ReplyStatus : uint32_t {
    Answered = 1,         // replyBytes of reply at the area's start
    RefusedSequence = 2,  // the request's number was not the next one: the surrogate has left
    RefusedSize = 3,      // a size or the block's size did not fit the block or the file
    RefusedFraming = 4,   // the messages did not fill the request as framed, or unknown flags
    NoRoom = 5,           // the reply (or the grown request) could not be mapped
};

// The header. Every field is a little-endian u32 in both processes. The three groups lie on
// cache lines of their own: what is fixed, what the bridge writes, what the surrogate writes.
struct ChannelHeader {
    // Written when the block is made, and blockBytes by the side that grows it.
    uint32_t magic;        // kChannelMagic
    uint32_t layout;       // kChannelLayout
    uint32_t headerBytes;  // kHeaderBytes: where the message area starts
    uint32_t blockBytes;   // the whole block as last grown, set before the grower rings
    // Windows: the area's section and the two doorbells' events, as handles of the
    // surrogate's (0 on Linux, where header and area are one memory file and futexes wake).
    uint32_t areaSection;   // set before blockBytes by the side that grows the area
    uint32_t requestEvent;
    uint32_t replyEvent;
    uint32_t fixedSpare[9];
    // The bridge's, written before it rings requestBell.
    uint32_t requestBell;     // the request doorbell: the latest request's number, from 1
    uint32_t requestBytes;    // the framed messages, from the area's start
    uint32_t requestCount;    // how many messages they are
    uint32_t requestFlags;    // kRequestPosted, kRequestClose
    uint32_t bridgeSleeping;  // non-zero while the bridge sleeps on replyBell
    uint32_t requestSpare[11];
    // The surrogate's, written before it rings replyBell; progress while it works.
    uint32_t replyBell;          // the reply doorbell: the number of the request answered
    uint32_t replyBytes;         // the reply, from the area's start
    uint32_t replyStatus;        // ReplyStatus
    uint32_t progress;           // the message of the request being handled, from 1; the
                                 // bridge sets 0 with each request
    uint32_t surrogateSleeping;  // non-zero while the surrogate sleeps on requestBell
    uint32_t replyWritten;       // while it reads lent memory: the bytes of its reply written
                                 // so far, from the area's start; the bridge sets 0 with each
                                 // request
    uint32_t replySpare[10];
};
static_assert(sizeof(ChannelHeader) == kHeaderBytes, "the header is the same in both processes");
static_assert(offsetof(ChannelHeader, blockBytes) == 12, "layout");
static_assert(offsetof(ChannelHeader, replyEvent) == 24, "layout");
static_assert(offsetof(ChannelHeader, requestBell) == 64, "the bridge's fields start a line");
static_assert(offsetof(ChannelHeader, requestFlags) == 76, "layout");
static_assert(offsetof(ChannelHeader, bridgeSleeping) == 80, "layout");
static_assert(offsetof(ChannelHeader, replyBell) == 128, "the surrogate's fields start a line");
static_assert(offsetof(ChannelHeader, progress) == 140, "layout");
static_assert(offsetof(ChannelHeader, surrogateSleeping) == 144, "layout");
static_assert(offsetof(ChannelHeader, replyWritten) == 148, "layout");
static_assert(kHeaderBytes % kFrameAlign == 0, "the first message is aligned");

// A channel's memory as one side maps it: on Linux one memory file, the header at its start
// and the area after it; on Windows a section for the header and another for the area, which
// a larger one replaces when the area grows (a section cannot grow), and an event per doorbell.
struct ChannelMemory {
    ChannelHeader* header = nullptr;
    uint8_t* area = nullptr;
    uint32_t block = 0;         // the header's bytes and the area's, as mapped here
    OsHandle file = kNoHandle;  // the memory file (Linux), the header's section (Windows)
#ifdef _WIN32
    OsHandle areaFile = kNoHandle;
    OsHandle requestEvent = kNoHandle;
    OsHandle replyEvent = kNoHandle;
    // The other process: for the bridge the surrogate, whose handles it makes and takes; for
    // the surrogate the bridge, whose end ends a sleep.
    OsHandle peer = kNoHandle;
    uint32_t unfollowed = 0;  // the bridge's: an area section the surrogate has not taken yet
#endif
};

// What an operation on a channel came to.
enum class ChannelResult : uint8_t {
    Ok,
    NoRoom,    // the message or reply does not fit the largest block, or memory ran out
    Refused,   // the surrogate found the request malformed and did not handle it
    Corrupt,   // what the other side wrote does not hold together
    PeerGone,  // the other process ended
    Closed,    // the bridge closed the channel (the surrogate's side)
    Stopped,   // the wait was given up by the caller's keepWaiting
    Overdue,   // the reply took longer than the watchdog allows, which ended the other process
};
const char* Describe(ChannelResult result);

// The bytes one message takes in a request, with its frame; 0 when that is past the largest block.
uint32_t FramedBytes(uint32_t length);

// The bridge's side of a channel.
class BridgeChannel {
public:
    // A reply as it lies in the area: valid until the next AddMessage, Call, Post or the end of
    // the channel.
    struct Reply {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
    };

    // Asked after each sleep that ended without a reply, with how long the request has been
    // out (since it was sent, a posted one too): Ok to go on waiting; PeerGone (the surrogate
    // has ended), Overdue (it was ended for taking too long) or Stopped (no more waiting) ends
    // the wait, and puts the channel out of use with that.
    using PeerCheck = std::function<ChannelResult(uint64_t waitedNanos)>;

    // A new channel whose first block has room for `areaBytes` of messages, waiting as `wait`
    // says, and asking `peerCheck` (when set) between sleeps. Null when no memory file could be
    // made.
    // On Windows `peer` is the surrogate's process, which gets the channel's handles.
    static std::unique_ptr<BridgeChannel> Create(uint32_t areaBytes, const WaitOptions& wait,
                                                 PeerCheck peerCheck, OsHandle peer = kNoHandle);
    // Tells the surrogate that the channel is done (unless it is out of use), and unmaps.
    ~BridgeChannel();
    BridgeChannel(const BridgeChannel&) = delete;
    BridgeChannel& operator=(const BridgeChannel&) = delete;

    // Windows: gives the surrogate's process `peer` the channel's handles, for a channel made
    // before that process started (the control channel). True on Linux.
    bool ShareWith(OsHandle peer);
    // The memory file (Linux) or the header's section (Windows), for the surrogate.
    OsHandle fd() const { return memory_.file; }

    // Adds a message of `length` bytes to the request being built and gives its room in
    // `*room`, valid until the next AddMessage, Call or Post. Collects a posted reply first.
    // NoRoom drops the request being built; PeerGone and Corrupt put the channel out of use. A
    // posted request's outcome other than Ok is returned here, and the message is not added.
    ChannelResult AddMessage(uint32_t length, uint8_t** room);
    ChannelResult AddMessage(const void* bytes, uint32_t length);
    // What of a reply the surrogate has written so far: `written` bytes from `area`'s start,
    // more at each look. Only what a reply says is checked: these bytes may be anything.
    using Stream = std::function<void(const uint8_t* area, uint32_t written)>;

    // Sends the request being built and waits for the reply to its last message. With a
    // `stream`, the bytes of the reply the surrogate writes go to it while it writes them, for
    // as long as they keep coming (then the wait is the usual one).
    ChannelResult Call(Reply* reply, const Stream& stream = nullptr);
    // Sends the request being built without waiting for its reply.
    ChannelResult Post();
    // Whether a posted request's reply is still to be collected; CollectPosted waits for it,
    // for whoever wants to see it (AddMessage, Call and Post collect it unseen otherwise),
    // following it with `stream` as Call does.
    bool awaitingPosted() const { return posted_; }
    ChannelResult CollectPosted(Reply* reply, const Stream& stream = nullptr);
    // The messages of the request being built, so far.
    uint32_t pending() const { return count_; }

    // Requests sent so far: those waited for (Call), and those posted.
    uint32_t calls() const { return calls_; }
    uint32_t posts() const { return posts_; }

    // Set once the channel is out of use (PeerGone, Overdue, Corrupt, or Refused when the
    // surrogate has left it): every operation returns it.
    ChannelResult failure() const { return failure_; }
    // After PeerGone or Overdue: the message of the last request that the surrogate had begun
    // (from 1), or 0 when it had begun none.
    uint32_t progress() const;
    uint32_t blockBytes() const { return block_; }
    // The shared header, for whoever looks at the channel directly (diagnostics, tests).
    ChannelHeader* header() { return header_; }

private:
    BridgeChannel(const ChannelMemory& memory, const WaitOptions& wait, PeerCheck peerCheck);
    uint8_t* area() { return memory_.area; }
    void Send(uint32_t flags);
    // Hands `stream` what of the reply is written, until the reply comes or nothing more does.
    void Follow(const Stream& stream);
    ChannelResult Collect(Reply* reply);
    ChannelResult Grow(uint64_t needed);
    ChannelResult Fail(ChannelResult why);

    ChannelMemory memory_;
    ChannelHeader* header_;
    uint32_t block_;
    WaitOptions wait_;
    SpinWindow spin_;
    PeerCheck peerCheck_;
    std::function<bool()> keepWaiting_;  // peerCheck_ asked, for WaitForChange; null without
    ChannelResult waitEnded_ = ChannelResult::PeerGone;  // why keepWaiting_ ended the wait
    uint32_t sent_ = 0;       // the latest request's number
    uint64_t sentNanos_ = 0;  // when it was sent
    uint32_t sentCount_ = 0;  // its messages
    bool posted_ = false;     // its reply is still to be collected
    uint32_t building_ = 0;   // bytes of the request being built
    uint32_t count_ = 0;      // its messages
    uint32_t calls_ = 0;
    uint32_t posts_ = 0;
    ChannelResult failure_ = ChannelResult::Ok;
};

// The surrogate's side of a channel.
class SurrogateChannel {
public:
    // One message of a request. Its bytes lie in memory the bridge can write: read each once.
    struct Message {
        const uint8_t* bytes = nullptr;
        uint32_t length = 0;
        uint32_t index = 0;  // from 1
        bool last = false;   // the one to answer
    };

    // A request taken by NextRequest: its messages in order. They are valid until the first
    // ReplyRoom or Answer, which may remap the area or write over them.
    class Request {
    public:
        uint32_t count() const { return count_; }
        bool posted() const { return posted_; }
        // The next message, and the progress word set to its number; false after the last.
        bool Next(Message* message);

    private:
        friend class SurrogateChannel;
        SurrogateChannel* channel_ = nullptr;
        uint32_t bytes_ = 0;
        uint32_t count_ = 0;
        uint32_t offset_ = 0;
        uint32_t index_ = 0;
        bool posted_ = false;
    };

    // Takes over `fd` (closing it when it is refused) and maps the block, after checking the
    // memory file (sealed against shrinking) and the header the bridge wrote. Null when they do
    // not hold together. On Windows `fd` is the header's section, the other handles are named
    // in the header, and `bridge` is the bridge's process, whose end ends a sleep.
    static std::unique_ptr<SurrogateChannel> Open(OsHandle fd, const WaitOptions& wait,
                                                  OsHandle bridge = kNoHandle);
    ~SurrogateChannel();
    SurrogateChannel(const SurrogateChannel&) = delete;
    SurrogateChannel& operator=(const SurrogateChannel&) = delete;

    // Waits for the next request: spinning first (the next one usually follows a reply within
    // microseconds), then in bounded sleeps, asking `keepWaiting` (when set) after each.
    // Requests that do not hold together are answered as refused, and the wait goes on. Ok
    // with `*request` set; Closed when the bridge is done; Corrupt when the request's number
    // was not the next one (refused: the channel is done); Stopped by keepWaiting.
    ChannelResult NextRequest(const std::function<bool()>& keepWaiting, Request* request);
    // Room for a reply of `length` bytes at the area's start, the block grown when needed;
    // null when it cannot be had (then Answer answers NoRoom).
    uint8_t* ReplyRoom(uint32_t length);
    // Answers the request taken with `length` bytes written at ReplyRoom's room (0 for none).
    void Answer(uint32_t length);
    // Says that the reply's first `bytes` at ReplyRoom's room are written, before it is done.
    void ReplyWritten(uint32_t bytes);

    // How many requests were refused so far.
    uint32_t refusals() const { return refusals_; }
    uint32_t blockBytes() const { return block_; }
    ChannelHeader* header() { return header_; }

private:
    SurrogateChannel(const ChannelMemory& memory, const WaitOptions& wait);
    uint8_t* area() { return memory_.area; }
    void Refuse(uint32_t number, ReplyStatus why);
    ReplyStatus TakeBlockSize();

    ChannelMemory memory_;
    ChannelHeader* header_;
    uint32_t block_;
    WaitOptions wait_;
    SpinWindow spin_;
    uint32_t taken_ = 0;  // the latest request's number
    bool roomFailed_ = false;
    uint32_t refusals_ = 0;
};

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_CHANNEL_H
