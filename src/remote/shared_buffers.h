// The bridge's large own buffers in shared segments (segments.h): the process heap takes the
// memory of its content buffers from a pool of segments that the surrogate maps too, and the
// proxy names a buffer that lies in one by its place there instead of sending its bytes.
#ifndef QUVWJAPI_REMOTE_SHARED_BUFFERS_H
#define QUVWJAPI_REMOTE_SHARED_BUFFERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "remote/surrogate_link.h"

namespace remote {

// The surrogate of the moment, null when there is none.
using CurrentLink = std::function<std::shared_ptr<SurrogateLink>()>;

// From now on the process heap's content buffers of kSharedBufferBytes and more lie in segments
// that the current surrogate maps; a segment it cannot map fails the allocation. Once only.
void ShareOwnBuffers(CurrentLink current);

// A new surrogate follows one that ended: the segments that one mapped are no longer shared.
void ForgetSharedSegments();

// marshal.h's SegmentOf over those segments.
bool SegmentOfOwnBuffer(const void* buffer, uint32_t* segment, uint32_t* offset, uint32_t* room);

// The segments made and not yet unmapped, lent out to the heap or kept for the next block; for
// tests.
std::size_t SharedSegments();

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_SHARED_BUFFERS_H
