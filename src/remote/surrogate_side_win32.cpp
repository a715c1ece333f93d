// The surrogate's side of its start on Windows: the two inherited handles (control.h's
// kHandlesOption), a thread that ends the process with the bridge's, and the control channel.
#include "remote/surrogate_side.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "remote/surrogate_side_os.h"

namespace remote {

namespace {

// Both handles are set by BindToBridge before it starts the watching thread and are not changed
// afterwards, so the threads read them without a lock.
HANDLE bridgeProcess = nullptr;
HANDLE controlHeader = nullptr;

struct Detached {
    void (*run)(void*);
    void* arg;
};

// The record is copied and freed first because `run` may not return, as WatchBridge does not.
DWORD WINAPI RunDetached(void* arg) {
    const Detached detached = *static_cast<Detached*>(arg);
    delete static_cast<Detached*>(arg);
    detached.run(detached.arg);
    return 0;
}

// A process handle becomes signaled when the process ends, so this thread sleeps for as long as
// the bridge runs. It then ends the surrogate whatever its other threads are doing.
void WatchBridge(void*) {
    WaitForSingleObject(bridgeProcess, INFINITE);
    _exit(kExitBridgeGone);
}

// "--handles=<a>,<b>": both numbers, or false.
bool ParseHandles(const char* text, uint32_t* a, uint32_t* b) {
    // "120,124" gives 120 and 124. "120", "120,", "0,124" and "120,124x" are all refused, and the
    // outputs are then left untouched.
    char* end = nullptr;
    const unsigned long first = std::strtoul(text, &end, 10);
    if (end == text || *end != ',') return false;
    const char* second = end + 1;
    const unsigned long other = std::strtoul(second, &end, 10);
    if (end == second || *end != '\0' || first == 0 || other == 0) return false;
    *a = static_cast<uint32_t>(first);
    *b = static_cast<uint32_t>(other);
    return true;
}

}  // namespace

// On failure the record is freed and `arg` stays the caller's; after a start, RunDetached frees
// the record.
bool StartDetached(void (*run)(void*), void* arg, std::size_t stack) {
    auto* detached = new (std::nothrow) Detached{run, arg};
    if (detached == nullptr) return false;
    // With the flag, `stack` is the address space reserved for the thread, and pages are committed
    // as they are used. Without it, CreateThread would take the size as the amount to commit at
    // the start.
    HANDLE thread = CreateThread(nullptr, stack, RunDetached, detached,
                                 stack != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (thread == nullptr) {
        delete detached;
        return false;
    }
    // Closing the handle does not stop the thread; it only gives up the means to wait for it.
    CloseHandle(thread);
    return true;
}

// Null until BindToBridge has succeeded in taking the handles, so channels must be opened after
// it.
OsHandle BridgeProcess() { return bridgeProcess; }

// Takes the handles' values from the command line and accepts them only if the process handle
// leads to the id in --parent=. GetProcessId gives 0 for a handle it cannot use, which never
// matches because a parent of 0 is refused first.
int BindToBridge(int argc, char** argv) {
    unsigned long parent = 0;
    uint32_t header = 0, process = 0;
    bool handles = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kParentOption, sizeof kParentOption - 1) == 0)
            parent = std::strtoul(argv[i] + sizeof kParentOption - 1, nullptr, 10);
        // The order is the one the bridge writes: the control channel's header section first, its
        // own process second.
        if (std::strncmp(argv[i], kHandlesOption, sizeof kHandlesOption - 1) == 0)
            handles = ParseHandles(argv[i] + sizeof kHandlesOption - 1, &header, &process);
    }
    // The process handle must be the bridge's: one it did not hand over names another process,
    // or nothing.
    if (parent == 0 || !handles || GetProcessId(HandleFromValue(process)) != parent) {
        std::fprintf(stderr, "%s: started without what the bridge hands over; only the bridge starts it\n",
                     argc > 0 ? argv[0] : "surrogate");
        return kExitNotStarted;
    }
    bridgeProcess = HandleFromValue(process);
    controlHeader = HandleFromValue(header);
    // A wait of 0 only asks whether the bridge has already ended, which spares starting a thread
    // and a channel for nobody.
    if (WaitForSingleObject(bridgeProcess, 0) == WAIT_OBJECT_0) return kExitBridgeGone;
    // Nothing the surrogate starts gets them.
    SetHandleInformation(bridgeProcess, HANDLE_FLAG_INHERIT, 0);
    // The handles had to be inheritable to get here; with the flag cleared, later child processes
    // do not receive them.
    SetHandleInformation(controlHeader, HANDLE_FLAG_INHERIT, 0);
    if (!StartDetached(WatchBridge, nullptr, 256 * 1024)) {
        std::fprintf(stderr, "%s: cannot start a thread\n", argv[0]);
        return kExitNotStarted;
    }
    return 0;
}

// The control channel is served like any other channel, but on the calling thread and one request
// at a time. BindToBridge must have run, since both handles come from it.
int ServeControl(const ChannelServer& serve, SegmentTable* segments) {
    std::unique_ptr<SurrogateChannel> control =
        SurrogateChannel::Open(controlHeader, WaitOptions(), bridgeProcess);
    if (!control) {
        std::fprintf(stderr, "the control channel the bridge handed over does not hold together\n");
        return kExitNotStarted;
    }
    // Lets NextRequest find out whether the bridge still runs; the wait of 0 never blocks.
    const std::function<bool()> bridgeRuns = [] {
        return WaitForSingleObject(bridgeProcess, 0) != WAIT_OBJECT_0;
    };
    for (;;) {
        SurrogateChannel::Request request;
        if (control->NextRequest(bridgeRuns, &request) != ChannelResult::Ok) return kExitBridgeGone;
        ControlMessage asked{};
        bool whole = false;
        SurrogateChannel::Message message;
        while (request.Next(&message)) {
            // Judged anew for each message, so what counts is the final one: it must be marked
            // last and have exactly the size of a ControlMessage. Shorter or longer ones leave
            // `whole` false, and AnswerControl is then not called.
            whole = message.last && message.length == sizeof asked;
            if (whole) std::memcpy(&asked, message.bytes, sizeof asked);
        }
        ControlMessage answer{};
        const bool answering =
            whole && AnswerControl(asked, asked.handle != 0 ? HandleFromValue(asked.handle) : kNoHandle,
                                   serve, segments, &answer);
        // Every request is answered on a channel: one that is not to be answered, or that did
        // not hold together, with nothing.
        uint8_t* room = answering ? control->ReplyRoom(sizeof answer) : nullptr;
        // `room` is null for an unmapping, for a malformed request and when ReplyRoom gives none.
        // The answer then has length 0, which a waiting bridge takes as Corrupt.
        if (room != nullptr) std::memcpy(room, &answer, sizeof answer);
        control->Answer(room != nullptr ? sizeof answer : 0);
        // Comes after Answer, so the bridge gets its reply before the process ends. A malformed
        // request never ends the loop, because `answering` is false for it.
        if (answering && static_cast<ControlType>(asked.type) == ControlType::End) return 0;
    }
}

}  // namespace remote
