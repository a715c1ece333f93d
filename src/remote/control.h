// What the bridge hands the surrogate when it starts it, and the control socket between them.
//
// The surrogate gets, besides stdin, stdout and stderr, exactly two descriptors, and the
// bridge's pid as the argument `--parent=<pid>`:
//   3  the lifeline: the read end of a pipe whose write end only the bridge holds. It reads end
//      of file once the bridge's process has ended, however it ended.
//   4  the control socket: one end of a socketpair (AF_UNIX, SOCK_SEQPACKET) made before the
//      start.
//
// The control socket carries fixed-size messages: a request of the bridge's, and the
// surrogate's answer with the same id. It is how a new thread's channel reaches the surrogate:
// the descriptor of the channel's memory file goes with the Open request as SCM_RIGHTS, as that
// of a shared segment (segments.h) goes with MapSegment. The
// surrogate needs a descriptor of the bridge's long after both have started, once per thread,
// and a socketpair inherited at a fixed number does that without a name anyone could find and
// without anything that listens: only the two processes hold its ends. The other ways for a
// process to take a descriptor of another's depend on ptrace access to the bridge:
// pidfd_getfd(2) needs the right to attach (PTRACE_MODE_ATTACH), which Yama's ptrace_scope 1
// and up, and most container profiles, deny a child towards its parent; opening
// /proc/<bridge>/fd/N needs read access and a /proc that shows the bridge. Both would work on
// one machine and fail on the next. The socket's end of file also tells the surrogate when the
// bridge has gone.
//
// On Windows there is no socket, no pipe and no lifeline: the surrogate inherits the header
// section of a control channel (channel.h) and the bridge's process handle, named by
// kHandlesOption; the same messages go through that channel, one per request, and the handles
// that go with them are duplicated into the surrogate and named in `handle`.
#ifndef QUVWJAPI_REMOTE_CONTROL_H
#define QUVWJAPI_REMOTE_CONTROL_H

#include <cstddef>
#include <cstdint>

namespace remote {

constexpr int kLifelineFd = 3;
constexpr int kControlFd = 4;
constexpr char kParentOption[] = "--parent=";
// Windows: the surrogate's argument with the two handles it inherits, in decimal, separated by
// a comma: the control channel's header section and the bridge's process (to wait on).
constexpr char kHandlesOption[] = "--handles=";

// The surrogate's own exit codes.
constexpr int kExitNotStarted = 70;  // started without what the bridge hands over
constexpr int kExitBridgeGone = 71;  // the bridge's process has ended

enum class ControlType : uint32_t {
    Open = 1,     // a new channel: its memory file attached, how the surrogate's thread waits
    Opened = 2,   // its thread serves it
    Refused = 3,  // the request was not understood, or the channel did not hold together
    Ping = 4,
    Pong = 5,
    End = 6,      // end the surrogate, as an orderly exit of the process
    Ending = 7,
    MapSegment = 8,     // map a shared segment: its memory file attached, its number and bytes
    SegmentMapped = 9,  // mapped, at the address the answer gives
    UnmapSegment = 10,  // unmap the segment of that number; never answered
};

struct ControlMessage {
    uint32_t type;  // ControlType
    uint32_t id;    // the bridge's number for the request, repeated in the answer
    uint32_t spinMicros;   // Open: the surrogate thread's spin
    uint32_t sleepMillis;  // Open: its bound of one sleep
    uint32_t segment;      // MapSegment, SegmentMapped, UnmapSegment: the segment's number
    uint32_t extent;       // MapSegment: the segment's bytes; SegmentMapped: its address there
    // Windows: the handle that goes with Open (the channel's header section) or MapSegment (the
    // segment's section), already the surrogate's; 0 on Linux, where it crosses as SCM_RIGHTS.
    uint32_t handle;
};
static_assert(sizeof(ControlMessage) == 28, "the same in both processes");
static_assert(offsetof(ControlMessage, extent) == 20, "layout");

#ifndef _WIN32
// Sends one message, with the descriptor `fd` attached unless it is -1. False when the socket
// fails (the other side has closed it, say).
bool SendControl(int socket, const ControlMessage& message, int fd);

enum class Received { Message, EndOfFile, Malformed, Failed };
// Receives one message and the descriptor attached to it, or -1 in `*fd`. A message of another
// size, or with more than one descriptor, is Malformed, and any descriptors it brought are
// closed. Received descriptors are close-on-exec.
Received ReceiveControl(int socket, ControlMessage* message, int* fd);
#endif

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_CONTROL_H
