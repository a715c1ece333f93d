// Where the 64-bit bridge's files lie, and what the surrogate is told of them. The surrogate
// lies beside the bridge; the library it loads lies beside the surrogate, under a name of its
// own, since the 64-bit libquvwapi.so of the test build (the process heap) is beside both.
#ifndef QUVWJAPI_REMOTE_SURROGATE_FILES_H
#define QUVWJAPI_REMOTE_SURROGATE_FILES_H

namespace remote {

constexpr char kSurrogateExecutable[] = "quvwapi-surrogate";
#ifdef _WIN32
// The surrogate's file beside the bridge; the library it loads is the API's own DLL, found as
// the 32-bit bridge's import finds it (the JVM's program folder first, with --jvm-folder=).
constexpr char kSurrogateFile[] = "quvwapi-surrogate.exe";
constexpr char kApiLibrary[] = "quvwapi.dll";
#else
constexpr char kSurrogateFile[] = "quvwapi-surrogate";
constexpr char kApiLibrary[] = "libquvwapi-i386.so";
#endif

// The surrogate's argument that names the library's file; without it, kApiLibrary beside the
// surrogate.
constexpr char kApiOption[] = "--api=";
// Windows, without --api=: the JVM's program folder, where the library is looked for first.
constexpr char kJvmFolderOption[] = "--jvm-folder=";

// The surrogate's argument that runs every call of every channel on one thread of its own, for
// a library that is not thread-safe (-Dcom.torvane.quv.surrogate.threads=1 in the JVM).
constexpr char kOneThreadOption[] = "--threads=1";

// The surrogate's exit code when the library cannot be loaded, or lacks one of its functions
// (beside kExitNotStarted and kExitBridgeGone of control.h); why goes to its stderr.
constexpr int kExitNoApiLibrary = 72;

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SURROGATE_FILES_H
