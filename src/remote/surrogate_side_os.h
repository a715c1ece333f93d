// What the surrogate's side of its start needs of the system (surrogate_side_posix.cpp and
// surrogate_side_win32.cpp), and the control requests' answers, which are the same on both.
#ifndef QUVWJAPI_REMOTE_SURROGATE_SIDE_OS_H
#define QUVWJAPI_REMOTE_SURROGATE_SIDE_OS_H

#include <cstddef>

#include "remote/control.h"
#include "remote/os_handle.h"
#include "remote/segments.h"
#include "remote/surrogate_side.h"

namespace remote {

// More than the 32-bit JVM gives its threads by default, where the library ran before; a
// default of 8 MiB each would eat the 32-bit address space with a few hundred threads.
constexpr std::size_t kChannelThreadStack = 2 * 1024 * 1024;

// Runs `run(arg)` on a thread of its own, not joined; `stack` bytes of stack (0: the default).
bool StartDetached(void (*run)(void*), void* arg, std::size_t stack);
// The bridge's process, whose end ends a channel's sleep (Windows); kNoHandle on Linux.
OsHandle BridgeProcess();

// The answer to a control request that came with `fd` (kNoHandle for none), which is taken
// over here; false when the request is not to be answered.
bool AnswerControl(const ControlMessage& request, OsHandle fd, const ChannelServer& serve,
                   SegmentTable* segments, ControlMessage* answer);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SURROGATE_SIDE_OS_H
