// The surrogate's side of its start on Linux: the parent-death signal, the lifeline and the
// control socket.
#include "remote/surrogate_side.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "remote/surrogate_side_os.h"

namespace remote {

namespace {

// False for a descriptor that is not open as well, since fstat then fails. S_IFMT masks the
// permission bits out of the mode.
bool IsOfType(int fd, mode_t type) {
    struct stat st;
    return fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// The read blocks until every write end of the pipe is closed, and then returns 0. Bytes that
// arrive are ignored, and an interrupted read is tried again. _exit runs no exit handlers or
// static destructors, which other threads' work could otherwise hold up or collide with.
void WatchLifeline(void*) {
    char byte;
    for (;;) {
        const ssize_t got = read(kLifelineFd, &byte, 1);
        if (got == 0 || (got < 0 && errno != EINTR)) _exit(kExitBridgeGone);
    }
}

struct Detached {
    void (*run)(void*);
    void* arg;
};

// Copies the record and frees it before the call, because `run` may never return: WatchLifeline
// ends the process instead.
void* RunDetached(void* arg) {
    const Detached detached = *static_cast<Detached*>(arg);
    delete static_cast<Detached*>(arg);
    detached.run(detached.arg);
    return nullptr;
}

}  // namespace

// Returns false with nothing left allocated. `arg` stays the caller's on failure, and belongs to
// `run` once the thread has started.
bool StartDetached(void (*run)(void*), void* arg, std::size_t stack) {
    auto* detached = new (std::nothrow) Detached{run, arg};
    if (detached == nullptr) return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (stack != 0) pthread_attr_setstacksize(&attributes, stack);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, RunDetached, detached) == 0;
    pthread_attr_destroy(&attributes);
    // RunDetached frees the record when the thread runs; only a failed start leaves it to this
    // line.
    if (!started) delete detached;
    return started;
}

OsHandle BridgeProcess() { return kNoHandle; }

int BindToBridge(int argc, char** argv) {
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], kParentOption, sizeof kParentOption - 1) == 0) {
            // The option's size counts its terminating null, hence the - 1. Text without a number
            // gives 0, which is refused below as a missing option is.
            parent = std::strtol(argv[i] + sizeof kParentOption - 1, nullptr, 10);
        }
    }
    // The types match what the bridge makes: a pipe for the lifeline and a socket for control. A
    // process started by hand normally has neither at these numbers.
    if (parent <= 0 || !IsOfType(kLifelineFd, S_IFIFO) || !IsOfType(kControlFd, S_IFSOCK)) {
        std::fprintf(stderr, "%s: started without what the bridge hands over; only the bridge starts it\n",
                     argc > 0 ? argv[0] : "surrogate");
        return kExitNotStarted;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Must follow the prctl: a parent that ended earlier sends no signal, but the process then has
    // another parent and the ids differ.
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

// Handles one request at a time on the calling thread, so segments are mapped and unmapped in the
// order the bridge asked.
int ServeControl(const ChannelServer& serve, SegmentTable* segments) {
    for (;;) {
        ControlMessage request;
        int fd = -1;
        switch (ReceiveControl(kControlFd, &request, &fd)) {
            case Received::Message: break;
            // Continues the outer loop without an answer, so a bridge waiting for one runs into
            // its own deadline.
            case Received::Malformed: continue;
            case Received::EndOfFile:
            case Received::Failed: return kExitBridgeGone;
        }
        ControlMessage answer;
        if (!AnswerControl(request, fd, serve, segments, &answer)) continue;
        if (!SendControl(kControlFd, answer, -1)) return kExitBridgeGone;
        // Tested after the send, so that the bridge has its Ending answer before the process goes.
        if (static_cast<ControlType>(request.type) == ControlType::End) return 0;
    }
}

}  // namespace remote
