/*
 * Closes handles on either platform and, on Windows, copies them between this process and a peer,
 * whose copies are known here only by their 32-bit values.
 */
#include "remote/os_handle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace remote {

#ifdef _WIN32

void CloseOsHandle(OsHandle handle) {
    if (handle != kNoHandle) CloseHandle(handle);
}

uint32_t GiveHandle(OsHandle peer, OsHandle mine) {
    HANDLE theirs = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), mine, peer, &theirs, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return 0;
    return HandleValue(theirs);
}

void TakeBackHandle(OsHandle peer, uint32_t value) {
    // With no target process nothing is duplicated; the flag just closes the peer's own handle.
    DuplicateHandle(peer, HandleFromValue(value), nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}

OsHandle TakeHandleFrom(OsHandle peer, uint32_t value) {
    HANDLE mine = nullptr;
    if (!DuplicateHandle(peer, HandleFromValue(value), GetCurrentProcess(), &mine, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return kNoHandle;
    return mine;
}

#else

void CloseOsHandle(OsHandle handle) {
    // Descriptor 0 is valid, so only -1 is skipped.
    if (handle != kNoHandle) close(handle);
}

#endif

}  // namespace remote
