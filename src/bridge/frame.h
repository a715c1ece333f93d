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

// StoreLog(0, name, "Start of JNI API").
void StartLog(const char* name);

// WriteLog(status, name, "End of JNI API").
void EndLog(STATUSINFO* status, const char* name);

// Sets ulClientRC to `code`, logs `message` in place of the end line and returns `code`.
jint RejectCall(STATUSINFO* status, const char* name, jint code, const char* message);

// Clears the record and sets its length field.
void PrepareStatusInfo(STATUSINFO* status);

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
void HandBackResultList(HZAMSESSION session, STATUSINFO* status, Put&& put) {
    void* list = status->pRetVals1;
    const uint16_t count = status->usCount1;
    if (count == 0 || list == nullptr) return;
    put(static_cast<const unsigned char*>(list), count);
    ZamFreeResource(session, list, status);
}

#endif  // QUVWJAPI_FRAME_H
