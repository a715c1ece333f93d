// The bridge's side of its surrogate on Linux: the start from the keeper thread, the control
// socket and the lifeline.
#include "remote/surrogate_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

namespace remote {

namespace {

// Reads the monotonic clock, so setting the system's time moves no deadline. 12 s and 345678901 ns
// give 12345; 1000LL makes the product 64-bit even where tv_sec is 32-bit.
long long MonotonicMillis() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

}  // namespace

// Makes two descriptor pairs and splits them: the child gets the lifeline's read end and
// control[1], the bridge keeps the write end and control[0]. Each failure sets *error and returns
// null.
std::unique_ptr<SurrogateLink> SurrogateLink::Start(const std::string& executable,
                                                    const LinkOptions& options, std::string* error,
                                                    ChildExit* ended) {
    int control[2];
    int lifeline[2];
    // SOCK_SEQPACKET keeps message boundaries, so one send is one receive. The close-on-exec flags
    // matter as much: a copy of the lifeline's write end in some other child would hold it open
    // after the bridge has ended.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
        *error = "cannot make the control socket";
        return nullptr;
    }
    if (pipe2(lifeline, O_CLOEXEC) != 0) {
        close(control[0]);
        close(control[1]);
        *error = "cannot make the lifeline";
        return nullptr;
    }
    std::vector<std::string> arguments{kParentOption + std::to_string(getpid())};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::unique_ptr<ChildProcess> child = SpawnFromKeeper(
        executable, arguments, {{lifeline[0], kLifelineFd}, {control[1], kControlFd}}, error);
    // The child's ends are closed here whether or not it started. If control[1] stayed open in the
    // bridge, the socket would never report end of file once the surrogate is gone.
    close(lifeline[0]);
    close(control[1]);
    if (!child) {
        close(lifeline[1]);
        close(control[0]);
        return nullptr;
    }
    std::unique_ptr<SurrogateLink> link(
        new (std::nothrow) SurrogateLink(std::move(child), control[0], lifeline[1], options));
    if (!link) {
        *error = "no memory";
        return nullptr;  // the child's lifeline is closed with the descriptors: it ends
    }
    return Answering(std::move(link), executable, error, ended);
}

SurrogateLink::SurrogateLink(std::unique_ptr<ChildProcess> child, int control, int lifeline,
                             const LinkOptions& options)
    : child_(std::move(child)), control_(control), lifeline_(lifeline), options_(options) {}

// Closing comes before waiting, since the closed descriptors are what tell the surrogate to end.
// Only one that does not end in time is killed, and the second wait is for that kill to take
// effect.
SurrogateLink::~SurrogateLink() {
    close(control_);
    close(lifeline_);
    if (!child_->WaitEnded(2000)) {
        child_->Signal(SIGKILL);
        child_->WaitEnded(5000);
    }
}

// Sends one request and waits for its answer, holding controlMutex_ throughout, so two callers can
// never take each other's answers off the socket.
ChannelResult SurrogateLink::Exchange(ControlMessage request, OsHandle fd, ControlType expected,
                                      ControlMessage* answer) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    request.id = ++lastId_;
    if (!SendControl(control_, request, fd)) return ChannelResult::PeerGone;
    const long long deadline = MonotonicMillis() + options_.controlMillis;
    // At least 1: with a sleepMillis of 0, poll would return at once and the loop would spin until
    // the deadline. With 30 ms left and a slice of 50, poll waits 30.
    const int slice = static_cast<int>(std::max<uint32_t>(options_.channel.bridge.sleepMillis, 1));
    for (;;) {
        const long long left = deadline - MonotonicMillis();
        // The deadline is set once, before the loop, so interrupted polls and passed-over answers
        // do not extend it.
        if (left <= 0) return ChannelResult::Stopped;
        pollfd watch{control_, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(std::min<long long>(left, slice)));
        // A quiet slice is used to check the process itself, so its end is noticed without waiting
        // for the deadline.
        if (ready == 0) {
            if (!Alive()) return ChannelResult::PeerGone;
            continue;
        }
        if (ready < 0) continue;  // EINTR
        int attached = -1;
        const Received received = ReceiveControl(control_, answer, &attached);
        // No answer is expected to bring a descriptor; one that does come is closed here, or it
        // would leak.
        if (attached >= 0) close(attached);
        if (received == Received::EndOfFile || received == Received::Failed) return ChannelResult::PeerGone;
        if (received == Received::Malformed) return ChannelResult::Corrupt;
        // An answer to an earlier request that gave up waiting is passed over.
        if (answer->id != request.id) continue;
        if (answer->type == static_cast<uint32_t>(expected)) return ChannelResult::Ok;
        if (answer->type == static_cast<uint32_t>(ControlType::Refused)) return ChannelResult::Refused;
        return ChannelResult::Corrupt;
    }
}

// On Linux a descriptor travels with the control message itself, so no handle to the surrogate's
// process is needed to pass one.
OsHandle SurrogateLink::PeerHandle() const { return kNoHandle; }

// Takes its id from the same counter as Exchange, under the same lock. The socket keeps order, so
// a segment mapped later under the same number is not undone by this message.
void SurrogateLink::UnmapSegment(uint32_t segment) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    const ControlMessage unmap{static_cast<uint32_t>(ControlType::UnmapSegment), ++lastId_, 0, 0,
                               segment, 0, 0};
    // Never answered; a surrogate that has ended has nothing mapped.
    SendControl(control_, unmap, -1);
}

}  // namespace remote
