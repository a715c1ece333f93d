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

// A text that cannot be made (no heap, or a JNI failure), or a status field that cannot be read,
// does not stop the line: it is logged with what could be made, and a JNI failure reaches the
// caller afterwards. A character the platform's charset cannot hold is logged as its
// replacement: the lookups are not strict.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_StoreLog(
    JNIEnv* env, jobject, jint value, jstring name, jstring message) {
    StringLookups strings(env, /*strict=*/false);
    const CurrentLookupsScope current(&strings);
    HeapText nameText, messageText;
    JavaStringToText(env, name, &nameText);
    JavaStringToText(env, message, &messageText);
    return StoreLog(value, nameText.get(), messageText.get());
}

extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_WriteLog(
    JNIEnv* env, jobject, jobject statusObject, jstring name, jstring message) {
    StringLookups strings(env, /*strict=*/false);
    const CurrentLookupsScope current(&strings);
    STATUSINFO status;
    PrepareStatusInfo(&status);
    HeapText nameText, messageText;
    JavaStringToText(env, name, &nameText);
    JavaStringToText(env, message, &messageText);
    // Field by field: a host code the heap cannot hold leaves its field empty, the others go on.
    for (const FieldMap& row : kLoggedStatusFields) {
        if (GetFields(env, statusObject, &status, &row, 1) == Conversion::JniFailed) break;
    }
    return WriteLog(&status, nameText.get(), messageText.get());
}
