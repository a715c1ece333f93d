#include "remote/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>

extern char** environ;

namespace remote {

namespace {

int OpenPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// One start, handed to the keeper by the thread that wants it, which waits until it is done.
struct SpawnJob {
    const std::string* path;
    const std::vector<std::string>* args;
    const std::vector<InheritedFd>* inherited;
    pid_t pid = -1;
    int pidfd = -1;
    int error = 0;
    const char* failedStep = nullptr;
    bool done = false;
};

struct Keeper {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<SpawnJob*> jobs;
    bool started = false;
};

// Made at the first start and left for the process's end, never destroyed.
Keeper* TheKeeper() {
    static Keeper* const keeper = new Keeper;
    return keeper;
}

// The ELF class and machine of the file at `path` (bytes 4 and 18-19 of its header), or an
// empty key for a file that cannot be read or is no ELF file.
std::string ElfKind(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    unsigned char header[20];
    const ssize_t got = pread(fd, header, sizeof header, 0);
    close(fd);
    if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0) return {};
    return {static_cast<char>(header[4]), static_cast<char>(header[18]), static_cast<char>(header[19])};
}

}  // namespace

std::string PreloadFor(const std::string& preload, const std::string& program) {
    const std::string kind = ElfKind(program);
    if (kind.empty()) return preload;
    std::string kept;
    std::string entry;
    for (size_t at = 0; at <= preload.size(); ++at) {
        if (at < preload.size() && preload[at] != ' ' && preload[at] != ':') {
            entry += preload[at];
            continue;
        }
        if (entry.empty()) continue;
        // Kept unless it is known to be of another kind: names the loader searches for, and
        // paths with its $LIB or $PLATFORM, are its to resolve.
        const std::string other = ElfKind(entry);
        if (other.empty() || other == kind) kept += (kept.empty() ? "" : ":") + entry;
        entry.clear();
    }
    return kept;
}

namespace {

// This process's environment for `program`, as NAME=value strings, with LD_PRELOAD rewritten
// by PreloadFor (and left out when nothing of it stays).
std::vector<std::string> ChildEnvironment(const std::string& program) {
    std::vector<std::string> variables;
    static const char kPreload[] = "LD_PRELOAD=";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, kPreload, sizeof kPreload - 1) != 0) {
            variables.emplace_back(*variable);
            continue;
        }
        const std::string kept = PreloadFor(*variable + sizeof kPreload - 1, program);
        if (!kept.empty()) variables.push_back(kPreload + kept);
    }
    return variables;
}

void RunSpawn(SpawnJob* job) {
    const std::vector<InheritedFd>& inherited = *job->inherited;
    int top = 3;
    for (const InheritedFd& fd : inherited) top = std::max(top, fd.number + 1);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Each descriptor goes to its number from a copy above every number given, so that a source
    // that happens to sit at another's number is not overwritten first, and one already at its
    // own number does not keep its close-on-exec flag (dup2 onto itself would leave it set).
    std::vector<int> copies;
    int status = 0;
    for (const InheritedFd& fd : inherited) {
        const int copy = fcntl(fd.fd, F_DUPFD_CLOEXEC, top);
        if (copy < 0) {
            status = errno;
            job->failedStep = "cannot pass a descriptor";
            break;
        }
        copies.push_back(copy);
        posix_spawn_file_actions_adddup2(&actions, copy, fd.number);
    }
    // A stdin, stdout or stderr that would not reach the child (closed here, or close-on-exec,
    // as one of this process's own descriptors at that number may be) is /dev/null there, so
    // that the first file the child opens does not become one of them.
    for (int number = 0; number < 3; ++number) {
        const int flags = fcntl(number, F_GETFD);
        if (flags < 0 || (flags & FD_CLOEXEC) != 0) {
            posix_spawn_file_actions_addopen(&actions, number, "/dev/null", O_RDWR, 0);
        }
    }
    for (int number = 3; number < top; ++number) {
        const bool given = std::any_of(inherited.begin(), inherited.end(),
                                       [number](const InheritedFd& fd) { return fd.number == number; });
        if (!given) posix_spawn_file_actions_addclose(&actions, number);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, top);

    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(job->path->c_str()));
    for (const std::string& arg : *job->args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::vector<std::string> variables = ChildEnvironment(*job->path);
    std::vector<char*> envp;
    for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    if (status == 0) {
        status = posix_spawn(&job->pid, job->path->c_str(), &actions, &attributes, argv.data(), envp.data());
        if (status != 0) job->failedStep = "cannot start";
    }
    for (int copy : copies) close(copy);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    job->error = status;
    if (status == 0) job->pidfd = OpenPidfd(job->pid);
}

void* KeeperMain(void* arg) {
    Keeper* keeper = static_cast<Keeper*>(arg);
    std::unique_lock<std::mutex> lock(keeper->mutex);
    for (;;) {
        keeper->changed.wait(lock, [keeper] { return !keeper->jobs.empty(); });
        SpawnJob* job = keeper->jobs.front();
        keeper->jobs.pop_front();
        lock.unlock();
        RunSpawn(job);
        lock.lock();
        job->done = true;
        keeper->changed.notify_all();
    }
    return nullptr;
}

// Starts the keeper with every signal blocked: it is a thread of the JVM's process, and
// signals meant for the JVM must go to the JVM's threads.
bool StartKeeper(Keeper* keeper) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, KeeperMain, keeper) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

}  // namespace

std::string DescribeExit(const ChildExit& exit) {
    if (!exit.ended) return "running";
    if (!exit.signalled) return "exited with code " + std::to_string(exit.code);
    const char* name = strsignal(exit.signal);
    return "killed by signal " + std::to_string(exit.signal) + (name ? std::string(" (") + name + ")" : "");
}

bool EndedByKill(const ChildExit& exit) { return exit.signalled && exit.signal == SIGKILL; }

ChildProcess::~ChildProcess() {
    Ended();
    if (pidfd_ >= 0) close(pidfd_);
}

bool ChildProcess::Ended() {
    if (reaped_.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    if (reaped_.load(std::memory_order_relaxed)) return true;
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    const int waited = pidfd_ >= 0 ? waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG)
                                   : waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    if (waited == 0 && info.si_pid == 0) return false;  // still running
    exit_.ended = true;
    if (waited == 0) {
        exit_.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        (exit_.signalled ? exit_.signal : exit_.code) = info.si_status;
    } else {
        // ECHILD: reaped elsewhere. It has ended all the same; how is not known.
        exit_.code = -1;
    }
    reaped_.store(true, std::memory_order_release);
    return true;
}

bool ChildProcess::WaitEnded(int millis) {
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        if (Ended()) return true;
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsed =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed >= millis) return false;
        if (pidfd_ >= 0) {
            // Readable once the process has ended, reaped or not.
            pollfd watch{pidfd_, POLLIN, 0};
            poll(&watch, 1, static_cast<int>(millis - elapsed));
        } else {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

ChildExit ChildProcess::exitStatus() {
    Ended();
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_;
}

void ChildProcess::Signal(int signal) {
    if (Ended()) return;  // its pid may already be another's
    kill(pid_, signal);
}

std::unique_ptr<ChildProcess> SpawnFromKeeper(const std::string& path,
                                              const std::vector<std::string>& args,
                                              const std::vector<InheritedFd>& inherited,
                                              std::string* error) {
    for (const InheritedFd& fd : inherited) {
        if (fd.number < 3) {
            *error = "descriptor number " + std::to_string(fd.number) + " is stdin, stdout or stderr";
            return nullptr;
        }
    }
    Keeper* keeper = TheKeeper();
    SpawnJob job;
    job.path = &path;
    job.args = &args;
    job.inherited = &inherited;
    {
        std::unique_lock<std::mutex> lock(keeper->mutex);
        if (!keeper->started) {
            keeper->started = StartKeeper(keeper);
            if (!keeper->started) {
                *error = "cannot start the keeper thread";
                return nullptr;
            }
        }
        keeper->jobs.push_back(&job);
        keeper->changed.notify_all();
        keeper->changed.wait(lock, [&job] { return job.done; });
    }
    if (job.error != 0) {
        *error = std::string(job.failedStep) + " " + path + ": " + std::strerror(job.error);
        return nullptr;
    }
    return std::make_unique<ChildProcess>(job.pid, job.pidfd);
}

}  // namespace remote
