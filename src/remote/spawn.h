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
//
// On Windows (spawn_win32.cpp) no keeper is needed: the child is started with CreateProcessW,
// suspended, with only the listed handles inherited, in a job that ends it with this process.
#ifndef QUVWJAPI_REMOTE_SPAWN_H
#define QUVWJAPI_REMOTE_SPAWN_H

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/os_handle.h"

namespace remote {

// How a child ended, for the log.
struct ChildExit {
    bool ended = false;
    bool signalled = false;  // ended by `signal`; otherwise it exited with `code`
    int code = 0;
    int signal = 0;
};
// "running", "exited with code 3", "killed by signal 9 (Killed)"; on Windows "ended by
// exception 0xC0000005" for an exception code.
std::string DescribeExit(const ChildExit& exit);
// Whether ChildProcess::Kill ended it (or anyone else with the same means).
bool EndedByKill(const ChildExit& exit);

#ifdef _WIN32

// The exit code a killed child gets.
constexpr unsigned kKilledExitCode = 9;

// A child on Windows: its process handle (all access, from CreateProcess), closed with it.
class ChildProcess {
public:
    ChildProcess(unsigned long pid, OsHandle process, OsHandle thread)
        : pid_(pid), process_(process), thread_(thread) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    unsigned long pid() const { return pid_; }
    OsHandle handle() const { return process_; }
    // Lets a child started suspended run.
    void Resume();
    bool Ended();
    bool WaitEnded(int millis);
    ChildExit exitStatus();
    void Kill();

private:
    const unsigned long pid_;
    const OsHandle process_;
    OsHandle thread_;  // until it is resumed
};

// An inheritable copy of `handle` (of this process, `access` or the same access when 0), for a
// child's handle list; kNoHandle when it cannot be had. The caller closes it after the start.
OsHandle InheritableCopy(OsHandle handle, unsigned long access = 0);

// Starts the program at `path` (UTF-8) suspended, with `args` after it on its command line
// (UTF-8, quoted as the C runtime splits them), the environment and current folder of this
// process, no window, and of this process's handles exactly `inherited` (inheritable copies:
// InheritableCopy) and its standard output and error. The child is put in a job that kills it
// when the last handle to the job closes, which happens when this process ends, and that ends
// it on an unhandled exception instead of showing a dialog. Null, with `*error` set, when it
// cannot be started.
std::unique_ptr<ChildProcess> SpawnSuspended(const std::string& path,
                                             const std::vector<std::string>& args,
                                             const std::vector<OsHandle>& inherited,
                                             std::string* error);

#else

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
    void Kill() { Signal(9); }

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

#endif

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SPAWN_H
