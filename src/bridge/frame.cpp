#include "bridge/frame.h"

#include <cstring>

#include "bridge/fields.h"
#include "bridge/scoped.h"

namespace {

constexpr char kStartMessage[] = "Start of JNI API";
constexpr char kEndMessage[] = "End of JNI API";

// The status object's fields, in the order they are written.
constexpr FieldMap kStatusFields[] = {
    ZAMJ_INT(STATUSINFO, ulClientRC),
    ZAMJ_INT(STATUSINFO, ulClientReas1),
    ZAMJ_INT(STATUSINFO, ulClientReas2),
    ZAMJ_SHORT(STATUSINFO, usCount1),
    ZAMJ_INT(STATUSINFO, pRetVals1),
    ZAMJ_SHORT(STATUSINFO, usCount2),
    ZAMJ_INT(STATUSINFO, pRetVals2),
    ZAMJ_TEXT(STATUSINFO, HostRC),
    ZAMJ_TEXT(STATUSINFO, HostReas1),
    ZAMJ_TEXT(STATUSINFO, HostReas2),
};

jfieldID SessionField(JNIEnv* env, jobject api, ScopedLocalRef<jclass>* apiClass) {
    apiClass->reset(env->GetObjectClass(api));
    return env->GetFieldID(apiClass->get(), "hFSession", "I");
}

}  // namespace

void StartCall(const CallFrame& frame) {
    StoreLog(0, frame.name, kStartMessage);
}

bool BeginCall(JNIEnv* env, jobject api, CallFrame* frame) {
    StartCall(*frame);
    return GetSessionHandle(env, api, &frame->status, &frame->session);
}

void PutCallStatus(JNIEnv* env, jobject statusObject, const CallFrame& frame) {
    if (frame.called) PutStatusInfo(env, statusObject, frame.status);
}

jint EndCall(CallFrame* frame) {
    WriteLog(&frame->status, frame->name, kEndMessage);
    return frame->result;
}

jint RejectCall(CallFrame* frame, jint code, const char* message) {
    frame->status.ulClientRC = static_cast<uint32_t>(code);
    WriteLog(&frame->status, frame->name, message);
    return code;
}

void PrepareStatusInfo(STATUSINFO* status) {
    std::memset(status, 0, sizeof *status);
    status->ulLength = sizeof *status;
}

bool GetSessionHandle(JNIEnv* env, jobject api, STATUSINFO* status, HZAMSESSION* session) {
    PrepareStatusInfo(status);
    *session = 0;
    ScopedLocalRef<jclass> apiClass(env, nullptr);
    jfieldID id = SessionField(env, api, &apiClass);
    if (id == nullptr) return false;
    *session = env->GetIntField(api, id);
    return true;
}

void StoreSessionHandle(JNIEnv* env, jobject api, HZAMSESSION session) {
    ScopedLocalRef<jthrowable> pending(env, env->ExceptionOccurred());
    if (pending) env->ExceptionClear();
    ScopedLocalRef<jclass> apiClass(env, nullptr);
    jfieldID id = SessionField(env, api, &apiClass);
    if (id != nullptr) env->SetIntField(api, id, session);
    if (pending && !env->ExceptionCheck()) env->Throw(pending.get());
}

bool PutStatusInfo(JNIEnv* env, jobject statusObject, const STATUSINFO& status) {
    return PutFields(env, statusObject, &status, kStatusFields);
}
