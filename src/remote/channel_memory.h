// What a channel needs of the system for its memory (channel.h's ChannelMemory): making it,
// handing it to the surrogate, growing it, and following the other side's growth. One file for
// Linux (channel_memory_posix.cpp) and one for Windows (channel_memory_win32.cpp).
#ifndef QUVWJAPI_REMOTE_CHANNEL_MEMORY_H
#define QUVWJAPI_REMOTE_CHANNEL_MEMORY_H

#include <cstdint>

#include "remote/channel.h"

namespace remote {

// A new block of `block` bytes (the header's and the area's), zeroed and mapped, whose pages are
// had at once (so that a lack of memory is an error here, not a fault later). False when it
// cannot be made; nothing is left then.
bool MakeChannelMemory(uint32_t block, ChannelMemory* memory);
// Gives the surrogate's process `peer` what it needs besides the header's file: on Windows the
// area's section and the events, as handles of its own named in the header. True on Linux.
bool ShareChannelMemory(ChannelMemory* memory, OsHandle peer);
// The grower's side: the block made `to` bytes, the area's bytes kept, the header told where it
// lies now (but not its size, which the caller writes before it rings). `bridge`: whether this
// is the bridge's side.
bool ExtendChannelMemory(ChannelMemory* memory, uint32_t to, bool bridge);

enum class Followed { Ok, Corrupt, NoRoom };
// The other side's growth to `to` bytes, as its header says: Ok once this side maps it;
// Corrupt when the memory is not what the header says (smaller, or not memory at all); NoRoom
// when it cannot be mapped here.
Followed FollowChannelMemory(ChannelMemory* memory, uint32_t to, bool bridge);
// The bridge has rung for a request: the surrogate takes the area it is told of before it
// handles it.
void ChannelMemorySent(ChannelMemory* memory);

// The surrogate's side: maps the block of `file` (taken over, and closed when refused), no
// larger than `maxBlock`: on Linux only a memory file sealed against shrinking, as large as it
// is; on Windows the header's section and what the header names. False when it does not hold
// together; the header's fields other than the handles are the caller's to check.
bool OpenChannelMemory(OsHandle file, uint32_t maxBlock, OsHandle bridge, ChannelMemory* memory);

// Unmaps and closes all of it.
void ReleaseChannelMemory(ChannelMemory* memory);

// What wakes the surrogate for a request, and the bridge for a reply (doorbell.h): the events on
// Windows, with the other process to watch while waiting.
Wake RequestWake(const ChannelMemory& memory, bool waiting);
Wake ReplyWake(const ChannelMemory& memory, bool waiting);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_CHANNEL_MEMORY_H
