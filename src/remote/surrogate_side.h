// The surrogate's side of its start and of the control socket.
//
//     int main(int argc, char** argv) {
//         if (int failed = remote::BindToBridge(argc, argv)) return failed;
//         return remote::ServeControl(ServeChannel);  // one thread per channel runs ServeChannel
//     }
#ifndef QUVWJAPI_REMOTE_SURROGATE_SIDE_H
#define QUVWJAPI_REMOTE_SURROGATE_SIDE_H

#include <functional>
#include <memory>

#include "remote/channel.h"
#include "remote/segments.h"

namespace remote {

// Ties the process to the bridge that started it, first thing at its start. It asks for
// SIGKILL when its parent ends (PR_SET_PDEATHSIG), then checks that the parent is still the
// bridge named by `--parent=`, since the bridge may have ended before the request was made.
// A thread blocked on the lifeline ends the process when the bridge's end of it closes, which
// also covers a parent that is not the bridge's keeper thread. Returns 0, or the exit code to
// end with (kExitNotStarted when the process was not started by a bridge, with why on stderr;
// kExitBridgeGone).
int BindToBridge(int argc, char** argv);

// Serves a channel on a thread of its own, until the channel is done. It may keep the thread
// as long as it likes: the process ends without waiting for it.
using ChannelServer = std::function<void(std::unique_ptr<SurrogateChannel> channel)>;

// Answers the control socket: opens the bridge's channels, each served by `serve` on a thread
// of its own, maps and unmaps the bridge's shared segments in `segments` (refused without it),
// answers pings, and returns 0 when the bridge asks for the end (the caller then
// returns from main, so that the process ends as an orderly exit does), kExitBridgeGone when
// the bridge's end of the socket has closed.
int ServeControl(const ChannelServer& serve, SegmentTable* segments = nullptr);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SURROGATE_SIDE_H
