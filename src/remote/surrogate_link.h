// The bridge's side of its surrogate: the process, started from the keeper thread with its
// lifeline and control socket (control.h), and the channels of the bridge's threads. On
// Windows the control messages go through a channel of their own instead of a socket, and the
// surrogate watches the JVM's process handle instead of a lifeline.
//
//     std::string error;
//     SurrogateLink* link = SurrogateLink::Start(path, LinkOptions(), &error).release();
//     if (link == nullptr) ...                     // the load fails, saying `error`
//     EndSurrogateAtExit(link, 2000);              // an orderly exit ends the surrogate too
//     ...
//     std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);  // per thread
//
// A link is meant to live as long as the process: release it, as above, rather than keep it in
// a static owner, whose destructor would run at exit under threads still using the link. Its
// channels must not outlive it.
#ifndef QUVWJAPI_REMOTE_SURROGATE_LINK_H
#define QUVWJAPI_REMOTE_SURROGATE_LINK_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/channel.h"
#include "remote/control.h"
#include "remote/spawn.h"

namespace remote {

struct ChannelOptions {
    uint32_t areaBytes = kDefaultAreaBytes;  // the first block's room for messages
    WaitOptions bridge;     // how the bridge's thread waits for a reply
    WaitOptions surrogate;  // how the surrogate's thread waits for the next request
};

struct LinkOptions {
    ChannelOptions channel;
    uint32_t controlMillis = 10000;  // the most a control request waits for its answer
    // The watchdog: a channel's request that has waited this long for its reply has the
    // surrogate killed (Overdue). 0: requests wait as long as the surrogate lives.
    uint32_t callTimeoutSeconds = 0;
    std::vector<std::string> arguments;  // for the surrogate, after its --parent=
};

class SurrogateLink {
public:
    // Starts the surrogate at `executable` and waits until it answers on the control socket.
    // Null, with `*error` set, when it cannot be started or ended before it answered; then
    // `*ended` (when given) says how it ended, if it did.
    static std::unique_ptr<SurrogateLink> Start(const std::string& executable,
                                                const LinkOptions& options, std::string* error,
                                                ChildExit* ended = nullptr);
    // Closes the control socket and the lifeline, which ends the surrogate, and waits a moment
    // for it to go (killing it if it does not).
    ~SurrogateLink();
    SurrogateLink(const SurrogateLink&) = delete;
    SurrogateLink& operator=(const SurrogateLink&) = delete;

    auto pid() const { return child_->pid(); }
    // False once the surrogate has ended, whether or not it has been reaped. Any thread.
    bool Alive() { return !child_->Ended(); }
    // How it ended, for the log.
    ChildExit exitStatus() { return child_->exitStatus(); }
    // Whether the watchdog ended it (LinkOptions::callTimeoutSeconds).
    bool killedByWatchdog() const { return killedByWatchdog_.load(std::memory_order_acquire); }
    uint32_t callTimeoutSeconds() const { return options_.callTimeoutSeconds; }

    // A new channel for the calling thread, served by a surrogate thread of its own. Null, with
    // `*why` set: NoRoom (no memory file), PeerGone, Refused, Corrupt or Stopped (no answer in
    // time). Any thread.
    std::unique_ptr<BridgeChannel> OpenChannel(ChannelResult* why);
    std::unique_ptr<BridgeChannel> OpenChannel(const ChannelOptions& options, ChannelResult* why);
    // A round trip on the control socket.
    ChannelResult Ping();
    // Has the surrogate map the memory file `fd` as shared segment `segment` (segments.h) of
    // `bytes`, and gives its address there. Refused when the surrogate could not map it. Any
    // thread.
    ChannelResult MapSegment(uint32_t segment, OsHandle fd, uint32_t bytes, uint32_t* address);
    // Tells the surrogate to unmap the segment, without waiting. Any thread.
    void UnmapSegment(uint32_t segment);
    // Asks the surrogate to end itself, as an orderly exit (its exit handlers and the library's
    // process-detach code run), and waits up to `waitMillis` for it to end. How it ended.
    ChildExit End(int waitMillis);

private:
#ifdef _WIN32
    explicit SurrogateLink(const LinkOptions& options);
    // The control channel's look at the surrogate between its sleeps.
    ChannelResult WatchControl(uint64_t waitedNanos);
#else
    SurrogateLink(std::unique_ptr<ChildProcess> child, int control, int lifeline,
                  const LinkOptions& options);
#endif
    // Start's end, once the surrogate runs: `link`, when it answers a ping; else null, with
    // `*error` and `*ended` set.
    static std::unique_ptr<SurrogateLink> Answering(std::unique_ptr<SurrogateLink> link,
                                                    const std::string& executable,
                                                    std::string* error, ChildExit* ended);
    // Sends `request` (its id set here) with `fd` unless it is kNoHandle, and waits for the
    // answer.
    ChannelResult Exchange(ControlMessage request, OsHandle fd, ControlType expected,
                           ControlMessage* answer);
    // What a channel is given for the surrogate's process (channel.h): its handle on Windows.
    OsHandle PeerHandle() const;
    ChannelResult Exchange(ControlType type, ControlType expected);
    // A channel's look at the surrogate between its sleeps (BridgeChannel::PeerCheck): the
    // watchdog kills it, and waits for its end, once a request has waited too long.
    ChannelResult Watch(uint64_t waitedNanos);

    std::unique_ptr<ChildProcess> child_;
#ifdef _WIN32
    // The control channel: a channel like the threads' (made before the surrogate, whose header
    // it inherits), carrying one control message per request.
    std::unique_ptr<BridgeChannel> control_;
#else
    int control_;
    int lifeline_;  // the write end: never written, closed only with the link
#endif
    LinkOptions options_;
    std::mutex controlMutex_;
    uint32_t lastId_ = 0;
    std::atomic<bool> killedByWatchdog_{false};
};

// Ends `link`'s surrogate at the process's exit, from an atexit handler (registered once;
// a later call names another link): End(waitMillis). Null takes it back.
void EndSurrogateAtExit(SurrogateLink* link, int waitMillis);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SURROGATE_LINK_H
