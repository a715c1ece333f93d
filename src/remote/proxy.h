// The native API in the 64-bit bridge (QUV_REMOTE_API): the 23 functions of quvwapi.h, which
// send each call to the surrogate, the 32-bit process that holds the library, and the helpers of
// bridge/api_address.h that reach what the library lent there.
#ifndef QUVWJAPI_REMOTE_PROXY_H
#define QUVWJAPI_REMOTE_PROXY_H

#include <jni.h>

#include <cstdint>
#include <string>

// The system property that names the surrogate's executable, for an installation that keeps it
// elsewhere than beside the bridge.
constexpr char kSurrogateProperty[] = "com.torvane.quv.surrogate";
// The system property that, set to 1, has the surrogate make every call on one thread of its
// own, for a library that proves not to be thread-safe. By default each calling thread's calls
// run on a surrogate thread of its own, side by side with the others'.
constexpr char kSurrogateThreadsProperty[] = "com.torvane.quv.surrogate.threads";
// The system property that bounds the restarts of a surrogate that keeps ending: "N/S".
constexpr char kSurrogateRestartsProperty[] = "com.torvane.quv.surrogate.restarts";

// The system property that sets the watchdog: a call that has waited this many seconds for its
// reply has the surrogate killed, and returns ZAMJ_RC_SURROGATE_ENDED, reason 4; the next call
// starts another. Unset, calls wait as long as the surrogate lives.
constexpr char kSurrogateCallTimeoutProperty[] = "com.torvane.quv.surrogate.callTimeout";

// A surrogate that ends is replaced at the next call, unless `ends` surrogates (or starts that
// failed) came to an end within the last `seconds`: then no new one is started until the oldest
// of them is that old, and calls meanwhile return ZAMJ_RC_SURROGATE_ENDED, reason 2, at once.
struct RestartLimit {
    uint32_t ends = 3;
    uint32_t seconds = 60;
};
// "N/S", both from 1; false for anything else.
bool ParseRestartLimit(const std::string& text, RestartLimit* limit);
// The watchdog's seconds: a whole number from 1 (at most 6 digits); false for anything else.
bool ParseCallTimeout(const std::string& text, uint32_t* seconds);

// Starts the surrogate, from JNI_OnLoad: the executable the property names, else
// quvwapi-surrogate beside this library, on one thread when the threads property says so.
// False, with an UnsatisfiedLinkError pending that names what is missing (or the threads,
// restarts or watchdog property's value, when it is not one they know), when it cannot be
// started or cannot load the library.
bool StartSurrogate(JNIEnv* env);

// Starts the surrogate at `executable`, which loads the library beside it, making every call
// on one thread when `oneThread`; false, with what is missing in `*error`, when it cannot be
// started or cannot load the library. Once only: the surrogate serves the process until it
// ends, and one that ends before is replaced by another of the same, within `limit`. With
// `callTimeoutSeconds`, the watchdog ends a surrogate whose reply to a call takes longer.
bool StartSurrogateAt(const std::string& executable, std::string* error, bool oneThread = false,
                      RestartLimit limit = RestartLimit(), uint32_t callTimeoutSeconds = 0);

// On Windows: the class and the static field where the Java API leaves the native API library
// it found on java.library.path, which the surrogate loads by that path.
constexpr char kApiClass[] = "com/torvane/quv/quvjapi";
constexpr char kApiLibraryField[] = "apiLibrary";

// The calling thread's requests to the surrogate so far: those it waited for, and those it
// posted (call_hints.h). For tests and diagnostics.
struct RequestCounts {
    uint32_t waited = 0;
    uint32_t posted = 0;
};
RequestCounts ThreadRequestCounts();

#endif  // QUVWJAPI_REMOTE_PROXY_H
