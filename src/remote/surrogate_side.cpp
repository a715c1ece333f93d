#include "remote/surrogate_side.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "remote/control.h"

namespace remote {

namespace {

// More than the 32-bit JVM gives its threads by default, where the library ran before; a
// default of 8 MiB each would eat the 32-bit address space with a few hundred threads.
constexpr std::size_t kChannelThreadStack = 2 * 1024 * 1024;
constexpr uint32_t kMaxSleepMillis = 60 * 1000;

bool IsOfType(int fd, mode_t type) {
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

void* WatchLifeline(void*) {
    char byte;
    for (;;) {
        const ssize_t got = read(kLifelineFd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) _exit(kExitBridgeGone);
    }
    return nullptr;
}

bool StartDetached(void* (*run)(void*), void* arg, std::size_t stack) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stack != 0) pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, run, arg) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

struct ChannelThread {
    ChannelServer serve;
    std::unique_ptr<SurrogateChannel> channel;
};

void* RunChannel(void* arg) {
    std::unique_ptr<ChannelThread> thread(static_cast<ChannelThread*>(arg));
    thread->serve(std::move(thread->channel));
    return nullptr;
}

// Opens the channel of an Open request and starts its thread: Opened or Refused.
ControlType StartChannel(const ControlMessage& request, int fd, const ChannelServer& serve) {
    if (fd < 0) return ControlType::Refused;
    WaitOptions wait;
    wait.spinMicros = std::min(request.spinMicros, kMaxSpinMicros);
    wait.sleepMillis = std::clamp<uint32_t>(request.sleepMillis, 1, kMaxSleepMillis);
    std::unique_ptr<SurrogateChannel> channel = SurrogateChannel::Open(fd, wait);
    if (!channel) return ControlType::Refused;
    auto* thread = new (std::nothrow) ChannelThread{serve, std::move(channel)};
    if (thread == nullptr) return ControlType::Refused;
    if (!StartDetached(RunChannel, thread, kChannelThreadStack)) {
        delete thread;
        return ControlType::Refused;
    }
    return ControlType::Opened;
}

}  // namespace

int BindToBridge(int argc, char** argv) {
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kParentOption, sizeof kParentOption - 1) == 0) {
            parent = std::strtol(argv[i] + sizeof kParentOption - 1, nullptr, 10);
        }
    }
    if (parent <= 0 || !IsOfType(kLifelineFd, S_IFIFO) || !IsOfType(kControlFd, S_IFSOCK)) {
        std::fprintf(stderr, "%s: started without what the bridge hands over; only the bridge starts it\n",
                     argc > 0 ? argv[0] : "surrogate");
        return kExitNotStarted;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(parent)) return kExitBridgeGone;
    // Nothing the surrogate starts gets them.
    fcntl(kLifelineFd, F_SETFD, FD_CLOEXEC);
    fcntl(kControlFd, F_SETFD, FD_CLOEXEC);
    if (!StartDetached(WatchLifeline, nullptr, 256 * 1024)) {
        std::fprintf(stderr, "%s: cannot start a thread\n", argv[0]);
        return kExitNotStarted;
    }
    return 0;
}

int ServeControl(const ChannelServer& serve, SegmentTable* segments) {
    for (;;) {
        ControlMessage request;
        int fd = -1;
        switch (ReceiveControl(kControlFd, &request, &fd)) {
            case Received::Message: break;
            case Received::Malformed: continue;
            case Received::EndOfFile:
            case Received::Failed: return kExitBridgeGone;
        }
        ControlMessage answer{static_cast<uint32_t>(ControlType::Refused), request.id, 0, 0, 0, 0};
        switch (static_cast<ControlType>(request.type)) {
            case ControlType::Open:
                answer.type = static_cast<uint32_t>(StartChannel(request, fd, serve));
                fd = -1;  // taken over, or closed
                break;
            case ControlType::MapSegment:
                if (segments != nullptr && fd >= 0) {
                    const uint8_t* at = segments->Map(request.segment, fd, request.extent);
                    fd = -1;  // closed
                    if (at != nullptr) {
                        answer.type = static_cast<uint32_t>(ControlType::SegmentMapped);
                        answer.segment = request.segment;
                        answer.extent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at));
                    }
                }
                break;
            case ControlType::UnmapSegment:
                if (segments != nullptr) segments->Unmap(request.segment);
                if (fd >= 0) close(fd);
                continue;  // never answered
            case ControlType::Ping: answer.type = static_cast<uint32_t>(ControlType::Pong); break;
            case ControlType::End: answer.type = static_cast<uint32_t>(ControlType::Ending); break;
            default: break;
        }
        if (fd >= 0) close(fd);
        if (!SendControl(kControlFd, answer, -1)) return kExitBridgeGone;
        if (static_cast<ControlType>(request.type) == ControlType::End) return 0;
    }
}

}  // namespace remote
