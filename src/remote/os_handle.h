// The handles the transport passes between the two processes: descriptors on Linux, kernel
// object handles on Windows.
#ifndef QUVWJAPI_REMOTE_OS_HANDLE_H
#define QUVWJAPI_REMOTE_OS_HANDLE_H

#include <cstdint>

namespace remote {

#ifdef _WIN32
using OsHandle = void*;  // a HANDLE
const OsHandle kNoHandle = nullptr;
// A handle as a number another process can be told: Windows keeps handle values in 32 bits,
// so that a 64-bit and a 32-bit process can pass them to each other.
inline uint32_t HandleValue(OsHandle handle) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
}
inline OsHandle HandleFromValue(uint32_t value) {
    // Sign-extended, as Windows extends a 32-bit handle value into a 64-bit process.
    return reinterpret_cast<OsHandle>(static_cast<intptr_t>(static_cast<int32_t>(value)));
}
#else
using OsHandle = int;  // a file descriptor
constexpr OsHandle kNoHandle = -1;
#endif

// Closes `handle` unless it is kNoHandle.
void CloseOsHandle(OsHandle handle);

#ifdef _WIN32
// Duplicates this process's `mine` into the process `peer`: its value there, or 0.
uint32_t GiveHandle(OsHandle peer, OsHandle mine);
// Closes in `peer` a handle given to it (its value there).
void TakeBackHandle(OsHandle peer, uint32_t value);
// Duplicates `peer`'s handle of that value into this process: null when it names none there.
OsHandle TakeHandleFrom(OsHandle peer, uint32_t value);
#endif

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_OS_HANDLE_H
