// The bridge's side of its surrogate on Windows: the start with CreateProcessW, the control
// messages through a channel of their own. The surrogate inherits two handles, the control
// channel's header section and this process's handle (which it waits on, to end with the JVM);
// everything else it gets by DuplicateHandle into it, through the process handle that
// CreateProcessW gave. Nothing has a name, nothing listens.
#include "remote/surrogate_link.h"

#include <windows.h>

#include <cstring>
#include <new>

namespace remote {

namespace {

// One control message and its answer at a time.
constexpr uint32_t kControlAreaBytes = 4096;

}  // namespace

SurrogateLink::SurrogateLink(const LinkOptions& options) : options_(options) {}

std::unique_ptr<SurrogateLink> SurrogateLink::Start(const std::string& executable,
                                                    const LinkOptions& options, std::string* error,
                                                    ChildExit* ended) {
    std::unique_ptr<SurrogateLink> link(new (std::nothrow) SurrogateLink(options));
    if (!link) {
        *error = "no memory";
        return nullptr;
    }
    SurrogateLink* made = link.get();
    link->control_ = BridgeChannel::Create(kControlAreaBytes, options.channel.bridge,
                                           [made](uint64_t waited) { return made->WatchControl(waited); });
    if (!link->control_) {
        *error = "cannot make the control channel";
        return nullptr;
    }
    const HANDLE header = InheritableCopy(link->control_->fd());
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        self = nullptr;
    if (header == nullptr || self == nullptr) {
        CloseOsHandle(header);
        CloseOsHandle(self);
        *error = "cannot make the surrogate's handles";
        return nullptr;
    }
    std::vector<std::string> arguments{
        kParentOption + std::to_string(GetCurrentProcessId()),
        kHandlesOption + std::to_string(HandleValue(header)) + "," + std::to_string(HandleValue(self))};
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    std::unique_ptr<ChildProcess> child = SpawnSuspended(executable, arguments, {header, self}, error);
    CloseHandle(header);
    CloseHandle(self);
    if (!child) return nullptr;
    link->child_ = std::move(child);
    if (!link->control_->ShareWith(link->child_->handle())) {
        link->child_->Kill();
        *error = "cannot hand the control channel to the surrogate";
        return nullptr;
    }
    link->child_->Resume();
    return Answering(std::move(link), executable, error, ended);
}

SurrogateLink::~SurrogateLink() {
    // The control channel's close ends the surrogate, as the control socket's does on Linux.
    control_.reset();
    if (child_ && !child_->WaitEnded(2000)) {
        child_->Kill();
        child_->WaitEnded(5000);
    }
}

OsHandle SurrogateLink::PeerHandle() const { return child_ ? child_->handle() : kNoHandle; }

ChannelResult SurrogateLink::WatchControl(uint64_t waitedNanos) {
    if (!child_ || !Alive()) return ChannelResult::PeerGone;
    if (waitedNanos >= uint64_t{options_.controlMillis} * 1000000u) return ChannelResult::Stopped;
    return ChannelResult::Ok;
}

ChannelResult SurrogateLink::Exchange(ControlMessage request, OsHandle fd, ControlType expected,
                                      ControlMessage* answer) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    request.id = ++lastId_;
    uint32_t given = 0;
    if (fd != kNoHandle) {
        given = GiveHandle(child_->handle(), fd);
        if (given == 0) return Alive() ? ChannelResult::Refused : ChannelResult::PeerGone;
        request.handle = given;
    }
    ChannelResult result = control_->AddMessage(&request, sizeof request);
    if (result != ChannelResult::Ok) {
        // Not sent: the handle given is nobody's.
        if (given != 0) TakeBackHandle(child_->handle(), given);
        return result;
    }
    BridgeChannel::Reply reply;
    result = control_->Call(&reply);
    if (result != ChannelResult::Ok) return result;
    if (reply.length != sizeof *answer) return ChannelResult::Corrupt;
    std::memcpy(answer, reply.bytes, sizeof *answer);
    if (answer->id != request.id) return ChannelResult::Corrupt;
    if (answer->type == static_cast<uint32_t>(expected)) return ChannelResult::Ok;
    if (answer->type == static_cast<uint32_t>(ControlType::Refused)) return ChannelResult::Refused;
    return ChannelResult::Corrupt;
}

void SurrogateLink::UnmapSegment(uint32_t segment) {
    std::lock_guard<std::mutex> lock(controlMutex_);
    const ControlMessage unmap{static_cast<uint32_t>(ControlType::UnmapSegment), ++lastId_, 0, 0,
                               segment, 0, 0};
    // Never waited for; a surrogate that has ended has nothing mapped.
    if (control_->AddMessage(&unmap, sizeof unmap) == ChannelResult::Ok) control_->Post();
}

}  // namespace remote
