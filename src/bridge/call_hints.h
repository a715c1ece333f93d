// Hints about the next native call of the calling thread, for calls whose results the bridge
// never reads: its own log lines and the hand-backs that use a status record of their own.
//
// In-process they mean nothing. In the 64-bit bridge (QUV_REMOTE_API) each call is a message to
// the library's process, and a hint saves its wait there:
//   DeferNextCall()  the call is kept and goes out with the thread's next one, which the library
//                    then runs right after it, in the same exchange: for the start line, which
//                    always has a call after it;
//   PostNextCall()   the call goes out at once, and its reply is collected only before the
//                    thread's next message: for the end line, the rejection line and the
//                    private hand-backs.
// Either way the call returns 0 and leaves the memory it was given as it was: whatever the
// library writes there or returns is not seen. So neither goes before a call whose result, or
// whose status record afterwards, the bridge reads; the library still sees every call in order,
// with the same arguments.
#ifndef QUVWJAPI_CALL_HINTS_H
#define QUVWJAPI_CALL_HINTS_H

#ifdef QUV_REMOTE_API

void DeferNextCall();
void PostNextCall();

#else

inline void DeferNextCall() {}
inline void PostNextCall() {}

#endif  // QUV_REMOTE_API

#endif  // QUVWJAPI_CALL_HINTS_H
