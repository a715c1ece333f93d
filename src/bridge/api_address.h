// The address fields of the records (ZamPtr), as the bridge reaches them: the lists and buffers
// the library lends, the bridge's own buffers it sends, and the addresses Java holds as ints.
// Nothing else in the bridge reads an address field as a pointer.
//
// In-process each of these is a cast. In the 64-bit bridge (QUV_REMOTE_API) the library runs in
// a 32-bit process of its own, whose addresses this process cannot read: the functions that
// reach memory through an address are the proxy's there, and only declared here.
#ifndef QUVWJAPI_API_ADDRESS_H
#define QUVWJAPI_API_ADDRESS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "quvwapi.h"

// Whether the field holds no address: no list, no buffer.
inline bool IsNull(ZamPtr address) { return address == ZamPtr{}; }

// The 32-bit value of an address, as Java holds it in an int field (pRetVals1 and pRetVals2,
// the session handle of a connect, the argument of ZamFreeResource), and back. The value is the
// address itself in either build, so these are defined in both.
uint32_t AddressValue(ZamPtr address);
ZamPtr AddressFromValue(uint32_t value);

// The entries of a list the library lent (pRetVals1 with usCount1 entries), readable in place
// until the list is handed back.
const unsigned char* LentList(ZamPtr address);

// Sets the first `length` elements of `array` from the block the library lent at `address`. The
// array exists first, so a length the Java heap cannot hold is never read. Returns 0, or the
// bridge's code when not all of it could be read (only in the 64-bit bridge, where the block
// lies in the library's process: ZAMJ_RC_LENT_UNREADABLE, ZAMJ_RC_SURROGATE_ENDED of
// frame.h); what was not read is then left as it was.
int CopyFromLent(JNIEnv* env, jbyteArray array, ZamPtr address, jsize length);

// Says that CopyFromLent of this block follows, once its array is made: the 64-bit bridge asks
// for its first bytes now, so that they are read while the Java heap makes the array.
void PrefetchLent(ZamPtr address, jsize length);

// What a record carries for a buffer of the bridge's own of `length` bytes (location option 1),
// which the library reads or fills during the call.
ZamPtr OwnAddress(void* buffer, std::size_t length);

// Whether `address`, as the call left it in whatever field, names that buffer of the bridge's
// own: then it is no block the library lent.
bool IsOwnAddress(ZamPtr address, const void* buffer);

// The argument of ZamFreeResource that hands back what the library lent at `address`.
void* AsResource(ZamPtr address);

#ifdef QUV_REMOTE_API

inline uint32_t AddressValue(ZamPtr address) { return static_cast<uint32_t>(address); }
inline ZamPtr AddressFromValue(uint32_t value) { return static_cast<ZamPtr>(value); }

#else

inline uint32_t AddressValue(ZamPtr address) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
}
inline ZamPtr AddressFromValue(uint32_t value) {
    return reinterpret_cast<ZamPtr>(static_cast<uintptr_t>(value));
}

inline const unsigned char* LentList(ZamPtr address) {
    return static_cast<const unsigned char*>(address);
}

inline int CopyFromLent(JNIEnv* env, jbyteArray array, ZamPtr address, jsize length) {
    env->SetByteArrayRegion(array, 0, length, static_cast<const jbyte*>(address));
    return 0;
}

inline void PrefetchLent(ZamPtr /*address*/, jsize /*length*/) {}

inline ZamPtr OwnAddress(void* buffer, std::size_t /*length*/) { return buffer; }

inline bool IsOwnAddress(ZamPtr address, const void* buffer) { return address == buffer; }

inline void* AsResource(ZamPtr address) { return address; }

#endif  // QUV_REMOTE_API

#endif  // QUVWJAPI_API_ADDRESS_H
