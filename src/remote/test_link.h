// The 64-bit bridge and the test library beside it: the x86_64 libquvwapi.so that the stand-in's
// build puts there, which holds the process heap and the natives of the Java test kit. The
// bridge links against that library (for the heap), so the library cannot link back; instead
// the proxy, once its surrogate runs, hands the library the function that sends a control
// message on the calling thread's channel and the one that forgets what ended surrogates
// issued, and takes back the library's check of pointer arguments. The proxy names the
// library's entry through a weak reference: beside a libquvwapi.so without it the bridge loads
// and runs as before, joined to nothing.
#ifndef QUVWJAPI_REMOTE_TEST_LINK_H
#define QUVWJAPI_REMOTE_TEST_LINK_H

#include <cstddef>
#include <cstdint>

extern "C" {

// Takes the answer to a control request: `length` bytes, valid during the call only.
using QuvControlAnswer = void (*)(void* context, const uint8_t* bytes, uint32_t length);

// The proxy's: sends `request` to the library in the surrogate on the calling thread's channel,
// after that thread's calls and before its next ones, and gives the answer to `answer`. Null
// once answered; else why not, a text that lives until the thread's next control request.
using QuvSendControl = const char* (*)(const uint8_t* request, uint32_t length,
                                        QuvControlAnswer answer, void* context);

// The test library's: looks at the memory of one call's pointer arguments before the proxy
// copies it into the message (the surrogate sees only the copies), and counts each pointer that
// lies in a freed heap block.
using QuvCheckArguments = void (*)(const void* const* pointers, std::size_t count);

// The proxy's: forgets the session handles and lent addresses of the surrogates that have ended,
// which it otherwise answers itself, so that after a test that ended a surrogate the next test's
// numbers, set by hand or scripted, reach the current one (StandIn.reset).
using QuvForgetEnded = void (*)();

// The test library's entry, exported by it: takes the proxy's sender and forgetter, and returns
// its check.
QuvCheckArguments QuvJoinTestLibrary(QuvSendControl send, QuvForgetEnded forget);

}  // extern "C"

#endif  // QUVWJAPI_REMOTE_TEST_LINK_H
