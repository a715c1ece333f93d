// What every entry point shares: the start and end log lines, the status record, the session
// handle, the outcome of the conversions, the bridge's own rejections and the hand-back of
// result lists.
//
// Every entry point reads the same way:
//
//     CallFrame frame(env, "Java_com_torvane_quv_quvjapi_Zam...");
//     BeginCall(&frame, api);                        // start line, session handle
//     Convert(&frame, 1, BuildFolderKey, folderKey, &key);  // 1: its Java parameter
//     HeapText text = ConvertText(&frame, 2, string);       // ... every conversion and check
//     if (ReadyToCall(&frame)) CalledWith(&frame, Zam...(frame.session, ..., &frame.status));
//     return FinishCall(&frame, statusObject);      // status, end or rejection line
//
// FinishCallWithList also writes and hands back a result list; an entry point with results of
// its own puts them between PutStatusIfCalled and EndCall, which FinishCall joins.
//
// The one decision sits in ReadyToCall: the native function runs only when every conversion
// was made. A JNI failure skips it (its exception reaches the caller after the end line); an
// exhausted heap, a text refused or a failed check rejects the call with the bridge's own code.
// Each conversion names its Java parameter (counted from 1, as in the Java method), so that a
// refused text's rejection line can say where it was.
#ifndef QUVWJAPI_FRAME_H
#define QUVWJAPI_FRAME_H

#include <jni.h>

#include <cstdint>
#include <utility>

#include "bridge/api_address.h"
#include "bridge/scoped.h"
#include "bridge/text.h"
#include "quvwapi.h"

// The bridge's own return codes, set in ulClientRC when it rejects a call.
constexpr jint ZAMJ_RC_BAD_COUNT = 4004;
constexpr jint ZAMJ_RC_NO_BUFFER = 2014;
constexpr jint ZAMJ_RC_UNMAPPABLE = 4005;   // a character the platform's charset cannot hold
constexpr jint ZAMJ_RC_DOES_NOT_FIT = 4006;  // a name too long for its field, or with U+0000
// The 64-bit bridge's: the native API's process ended, or could not be reached (ulClientReas1:
// 1 the call may have run, 2 it never ran).
constexpr jint ZAMJ_RC_SURROGATE_ENDED = 4010;
// The 64-bit bridge's: content the library lent could not all be read in its process (a length
// stated beyond its block); the status object holds the archive's status.
constexpr jint ZAMJ_RC_LENT_UNREADABLE = 4011;

constexpr char kMsgBadIndexCount[] = "Incorrect number of indices specified";
constexpr char kMsgNoAttributes[] = "Zero number of attributes specified";
constexpr char kMsgNoBuffer[] = "Can't allocate needed buffer space";
constexpr char kMsgUnmappable[] = "Text not in the platform's charset";
constexpr char kMsgDoesNotFit[] = "Text does not fit its field";

// Returned when a JNI call failed before the native function could be called: the native
// function was not called, and the JVM's exception, still pending, is what the caller sees.
constexpr jint ZAMJ_RC_NOT_CALLED = -1;

enum class FrameState : uint8_t {
    Converting,  // so far every conversion was made
    JniFailed,   // a JNI call failed; its exception is pending and the native call is skipped
    Rejected,    // the bridge rejects the call: rejectCode and rejectMessage
    Called,      // the native function ran; result holds what it returned
};

// What one entry point carries through the frame.
struct CallFrame {
    CallFrame(JNIEnv* jniEnv, const char* entryName);
    JNIEnv* env;
    const char* name;  // the entry point's JNI name, in both log lines
    STATUSINFO status;
    HZAMSESSION session = 0;
    FrameState state = FrameState::Converting;
    jint rejectCode = 0;
    const char* rejectMessage = nullptr;
    // A refused text's rejection message: where it was, never what it said.
    char refusedText[112] = {};
    jint result = ZAMJ_RC_NOT_CALLED;
    // The call's string lookups, once for the whole call: current while the frame lives, so
    // that every conversion and write-back of the call shares them.
    StringLookups strings;
    CurrentLookupsScope currentStrings{&strings};
};

// Clears the record and sets its length field.
void PrepareStatusInfo(STATUSINFO* status);

// The start line, StoreLog(0, name, "Start of JNI API"), then the session handle read from
// hFSession of the API object.
void BeginCall(CallFrame* frame, jobject api);

// The start line only: for the connect, which has no session yet.
void BeginCallWithoutSession(CallFrame* frame);

// Records the outcome of converting Java parameter `parameter`. The first failure is the call's:
// a JNI failure skips the native call, an exhausted heap rejects it with 2014, a text refused
// with 4005 or 4006 (the lookups' refusal saying where). Later outcomes change nothing.
void Converted(CallFrame* frame, Conversion made, int parameter);

// Runs build(env, args...) for Java parameter `parameter` and records its outcome, unless an
// earlier conversion failed or a check rejected the call: then nothing more is read from Java.
template <typename Build, typename... Args>
void Convert(CallFrame* frame, int parameter, Build&& build, Args&&... args) {
    if (frame->state != FrameState::Converting) return;
    Converted(frame, build(frame->env, std::forward<Args>(args)...), parameter);
}

// Java parameter `parameter`, a text argument: its text, or no text when the string is null or
// the call cannot go ahead anyway.
HeapText ConvertText(CallFrame* frame, int parameter, jstring string);

// Rejects the call with the bridge's own code and message, unless it has failed already.
// Returns whether the rejection is the call's outcome.
bool RejectCall(CallFrame* frame, jint code, const char* message);

// The one decision: true when every conversion was made and nothing is pending, so the native
// function may run.
bool ReadyToCall(CallFrame* frame);

// Keeps the native function's result.
inline void CalledWith(CallFrame* frame, jint result) {
    frame->state = FrameState::Called;
    frame->result = result;
}

inline bool WasCalled(const CallFrame& frame) { return frame.state == FrameState::Called; }

// The native function ran and returned 0: the condition for delivering its outputs.
inline bool Succeeded(const CallFrame& frame) { return WasCalled(frame) && frame.result == 0; }

// A result that could not be delivered after the native function ran (`code`, not 0): Java
// gets the code in place of the native result, the status object what the native call left.
inline void DeliveryFailed(CallFrame* frame, jint code) {
    if (WasCalled(*frame) && code != 0) frame->result = code;
}

// Writes the status record into the status object, once the native function has run; after a
// rejection or a JNI failure the object keeps what it held.
void PutStatusIfCalled(CallFrame* frame, jobject statusObject);

// The end line, WriteLog(status, name, "End of JNI API"), and the native result for Java; for a
// rejected call, ulClientRC set to the code, the rejection message in place of the end line,
// and the code for Java.
jint EndCall(CallFrame* frame);

// Prepares the record and reads hFSession of the API object into `session`.
// Returns false when an exception is pending.
bool GetSessionHandle(JNIEnv* env, jobject api, STATUSINFO* status, HZAMSESSION* session);

// Stores `session` in hFSession of the API object. A session the API has opened or closed is
// recorded even when an earlier JNI failure left an exception pending: the exception is set
// aside for the store and raised again afterwards.
void StoreSessionHandle(JNIEnv* env, jobject api, HZAMSESSION session);

// Copies the ten status fields into the status object; a null object is skipped.
// Returns false when an exception is pending.
bool PutStatusInfo(JNIEnv* env, jobject statusObject, const STATUSINFO& status,
                   StringLookups* lookups = nullptr);

// When the called function's status announces a first result set, writes it into Java with
// put(list, count) and hands the list back through ZamFreeResource with the same record, so
// the end line shows the status of the release. The list goes back even when put fails.
template <typename Put>
void HandBackResultList(CallFrame* frame, Put&& put) {
    if (!WasCalled(*frame)) return;
    const ZamPtr list = frame->status.pRetVals1;
    const uint16_t count = frame->status.usCount1;
    if (count == 0 || IsNull(list)) return;
    put(LentList(list), count);
    ZamFreeResource(frame->session, AsResource(list), &frame->status);
}

// The status object, then the end line (or the rejection line); returns the result for Java.
inline jint FinishCall(CallFrame* frame, jobject statusObject) {
    PutStatusIfCalled(frame, statusObject);
    return EndCall(frame);
}

// As FinishCall, with the result list written by put(list, count) and handed back between the
// two, as HandBackResultList does.
template <typename Put>
jint FinishCallWithList(CallFrame* frame, jobject statusObject, Put&& put) {
    PutStatusIfCalled(frame, statusObject);
    HandBackResultList(frame, std::forward<Put>(put));
    return EndCall(frame);
}

#endif  // QUVWJAPI_FRAME_H
