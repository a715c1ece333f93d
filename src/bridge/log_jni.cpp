// The two log entry points: Java's own lines in the native API's log. They stand outside the
// frame: no start or end line, no session handle, no status object written.
#include <jni.h>

#include <cstring>

#include "bridge/fields.h"
#include "bridge/frame.h"
#include "bridge/text.h"
#include "quvwapi.h"

namespace {

// What WriteLog takes from the status object; counts and addresses stay zero.
constexpr FieldMap kLoggedStatusFields[] = {
    ZAMJ_INT(STATUSINFO, ulClientRC),
    ZAMJ_INT(STATUSINFO, ulClientReas1),
    ZAMJ_INT(STATUSINFO, ulClientReas2),
    ZAMJ_TEXT(STATUSINFO, HostRC),
    ZAMJ_TEXT(STATUSINFO, HostReas1),
    ZAMJ_TEXT(STATUSINFO, HostReas2),
};

}  // namespace

// A text that cannot be made, or a status field that cannot be read, does not stop the line:
// it is logged with what could be read, and a JNI failure reaches the caller afterwards.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_StoreLog(
    JNIEnv* env, jobject, jint value, jstring name, jstring message) {
    HeapText nameText = JavaStringToText(env, name);
    HeapText messageText = JavaStringToText(env, message);
    return StoreLog(value, nameText.get(), messageText.get());
}

extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_WriteLog(
    JNIEnv* env, jobject, jobject statusObject, jstring name, jstring message) {
    STATUSINFO status;
    PrepareStatusInfo(&status);
    HeapText nameText = JavaStringToText(env, name);
    HeapText messageText = JavaStringToText(env, message);
    GetFields(env, statusObject, &status, kLoggedStatusFields);
    return WriteLog(&status, nameText.get(), messageText.get());
}
