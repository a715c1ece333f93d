// Starting and watching a child process: the surrogate, on the bridge's side.
//
// The surrogate asks the kernel to kill it when its parent ends (PR_SET_PDEATHSIG). For the
// kernel that parent is the thread that started it, not the process, so the child is started
// from a keeper thread that lives as long as the process: started from a JVM thread, it would
// be killed when that thread ended. The keeper's state is made once and never destroyed, since
// the keeper may still be using it while exit handlers and static destructors run (a static
// condition variable destroyed under a waiting thread hangs the exit).
//
// The child gets exactly the descriptors it is given, at fixed numbers: stdin, stdout, stderr
// and those listed. Every other one is closed in the child (descriptors that lack the
// close-on-exec flag included), so no file, socket or pipe of the JVM leaks into it. It gets the
// process's environment and current directory, every signal at its default and none blocked,
// except that LD_PRELOAD loses the libraries of another kind than the child (an amd64
// sanitizer runtime preloaded into a 64-bit JVM would only make the i386 loader complain).
//
// Not for a process that forks without exec after the keeper has started: the keeper thread
// does not survive fork().
#ifndef QUVWJAPI_REMOTE_SPAWN_H
#define QUVWJAPI_REMOTE_SPAWN_H

#include <sys/types.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace remote {

// How a child ended, for the log.
struct ChildExit {
    bool ended = false;
    bool signalled = false;  // ended by `signal`; otherwise it exited with `code`
    int code = 0;
    int signal = 0;
};
// "running", "exited with code 3", "killed by signal 9 (Killed)".
std::string DescribeExit(const ChildExit& exit);

// A descriptor of this process that the child gets at `number` (3 or more).
struct InheritedFd {
    int fd;
    int number;
};

class ChildProcess {
public:
    ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    // Neither ends nor waits for the process.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True once the process has ended, whether or not it has been reaped yet; the call that
    // first sees it reaps it and keeps how it ended. Any thread may ask.
    bool Ended();
    // Waits up to `millis` for the process to end: Ended().
    bool WaitEnded(int millis);
    // How it ended; `ended` false while it runs.
    ChildExit exitStatus();
    void Signal(int signal);

private:
    const pid_t pid_;
    const int pidfd_;  // -1 where the kernel has no process descriptors
    std::mutex mutex_;
    std::atomic<bool> reaped_{false};
    ChildExit exit_;
};

// `preload` (LD_PRELOAD's value: paths or names, separated by spaces or colons) without the
// files that are ELF files of another class or machine than `program`, joined by colons.
// Unchanged when `program` cannot be read as an ELF file.
std::string PreloadFor(const std::string& preload, const std::string& program);

// Starts the program at `path` from the keeper thread, with `args` after argv[0] (the path),
// the descriptors `inherited` and stdin, stdout and stderr (/dev/null for one that is closed
// or close-on-exec here), and nothing else. Null, with `*error` set, when it cannot be started.
std::unique_ptr<ChildProcess> SpawnFromKeeper(const std::string& path,
                                              const std::vector<std::string>& args,
                                              const std::vector<InheritedFd>& inherited,
                                              std::string* error);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SPAWN_H
