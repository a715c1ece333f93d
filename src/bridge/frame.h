// What every entry point shares: the start and end log lines, the status record, the session
// handle, the bridge's own rejections and the hand-back of result lists.
#ifndef QUVWJAPI_FRAME_H
#define QUVWJAPI_FRAME_H

#include <jni.h>

#include <cstdint>

#include "quvwapi.h"

// The bridge's own return codes, set in ulClientRC when it rejects a call.
constexpr jint ZAMJ_RC_BAD_COUNT = 4004;
constexpr jint ZAMJ_RC_NO_BUFFER = 2014;

constexpr char kMsgBadIndexCount[] = "Incorrect number of indices specified";
constexpr char kMsgNoAttributes[] = "Zero number of attributes specified";
constexpr char kMsgNoBuffer[] = "Can't allocate needed buffer space";

// Returned when a JNI call failed before the native function could be called: the native
// function was not called, and the JVM's exception, still pending, is what the caller sees.
constexpr jint ZAMJ_RC_NOT_CALLED = -1;

// Clears the record and sets its length field.
void PrepareStatusInfo(STATUSINFO* status);

// What one entry point carries through the frame: its name (for both log lines), its status
// record, the session handle, and the native result once the native function has run.
struct CallFrame {
    explicit CallFrame(const char* entryName) : name(entryName) { PrepareStatusInfo(&status); }
    const char* name;
    STATUSINFO status;
    HZAMSESSION session = 0;
    jint result = ZAMJ_RC_NOT_CALLED;
    bool called = false;
};

// The start line: StoreLog(0, name, "Start of JNI API").
void StartCall(const CallFrame& frame);

// The start line, then the session handle read from hFSession of the API object.
// Returns false when an exception is pending: the native function is then not called.
bool BeginCall(JNIEnv* env, jobject api, CallFrame* frame);

// Keeps the native function's result.
inline void CalledWith(CallFrame* frame, jint result) {
    frame->called = true;
    frame->result = result;
}

// Writes the status record into the status object, once the native function has run.
void PutCallStatus(JNIEnv* env, jobject statusObject, const CallFrame& frame);

// The end line, WriteLog(status, name, "End of JNI API"); returns the result for Java.
jint EndCall(CallFrame* frame);

// Sets ulClientRC to `code`, logs `message` in place of the end line and returns `code`.
jint RejectCall(CallFrame* frame, jint code, const char* message);

// Prepares the record and reads hFSession of the API object into `session`.
// Returns false when an exception is pending.
bool GetSessionHandle(JNIEnv* env, jobject api, STATUSINFO* status, HZAMSESSION* session);

// Stores `session` in hFSession of the API object. A session the API has opened or closed is
// recorded even when an earlier JNI failure left an exception pending: the exception is set
// aside for the store and raised again afterwards.
void StoreSessionHandle(JNIEnv* env, jobject api, HZAMSESSION session);

// Copies the ten status fields into the status object; a null object is skipped.
// Returns false when an exception is pending.
bool PutStatusInfo(JNIEnv* env, jobject statusObject, const STATUSINFO& status);

// When the status announces a first result set, writes it into Java with
// put(list, count) and hands the list back through ZamFreeResource with the same record, so
// the end line shows the status of the release. The list goes back even when put fails.
template <typename Put>
void HandBackResultList(CallFrame* frame, Put&& put) {
    if (!frame->called) return;
    void* list = frame->status.pRetVals1;
    const uint16_t count = frame->status.usCount1;
    if (count == 0 || list == nullptr) return;
    put(static_cast<const unsigned char*>(list), count);
    ZamFreeResource(frame->session, list, &frame->status);
}

#endif  // QUVWJAPI_FRAME_H
