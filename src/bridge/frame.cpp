#include "bridge/frame.h"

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

CallFrame::CallFrame(JNIEnv* jniEnv, const char* entryName)
    : env(jniEnv), name(entryName), strings(jniEnv) {
    PrepareStatusInfo(&status);
}

void BeginCallWithoutSession(CallFrame* frame) {
    StoreLog(0, frame->name, kStartMessage);
}

void BeginCall(CallFrame* frame, jobject api) {
    BeginCallWithoutSession(frame);
    if (!GetSessionHandle(frame->env, api, &frame->status, &frame->session)) {
        frame->state = FrameState::JniFailed;
    }
}

void Converted(CallFrame* frame, Conversion made) {
    if (frame->state != FrameState::Converting) return;
    switch (made) {
        case Conversion::Made:
            break;
        case Conversion::NoMemory:
            RejectCall(frame, ZAMJ_RC_NO_BUFFER, kMsgNoBuffer);
            break;
        case Conversion::JniFailed:
            frame->state = FrameState::JniFailed;
            break;
    }
}

HeapText ConvertText(CallFrame* frame, jstring string) {
    HeapText text;
    if (frame->state == FrameState::Converting) {
        Converted(frame, JavaStringToText(frame->env, string, &text, &frame->strings));
    }
    return text;
}

bool RejectCall(CallFrame* frame, jint code, const char* message) {
    if (frame->state != FrameState::Converting) return false;
    frame->state = FrameState::Rejected;
    frame->rejectCode = code;
    frame->rejectMessage = message;
    return true;
}

bool ReadyToCall(CallFrame* frame) {
    // A helper that failed without saying so still keeps a half-built request from the archive.
    if (frame->state == FrameState::Converting && frame->env->ExceptionCheck()) {
        frame->state = FrameState::JniFailed;
    }
    return frame->state == FrameState::Converting;
}

void PutStatusIfCalled(CallFrame* frame, jobject statusObject) {
    if (WasCalled(*frame)) PutStatusInfo(frame->env, statusObject, frame->status, &frame->strings);
}

jint EndCall(CallFrame* frame) {
    if (frame->state == FrameState::Rejected) {
        frame->status.ulClientRC = static_cast<uint32_t>(frame->rejectCode);
        WriteLog(&frame->status, frame->name, frame->rejectMessage);
        return frame->rejectCode;
    }
    WriteLog(&frame->status, frame->name, kEndMessage);
    return frame->result;
}

void PrepareStatusInfo(STATUSINFO* status) {
    PrepareRecord(status);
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
    ScopedExceptionAside aside(env);
    ScopedLocalRef<jclass> apiClass(env, nullptr);
    jfieldID id = SessionField(env, api, &apiClass);
    if (id != nullptr) env->SetIntField(api, id, session);
}

bool PutStatusInfo(JNIEnv* env, jobject statusObject, const STATUSINFO& status,
                   StringLookups* lookups) {
    return PutFields(env, statusObject, &status, kStatusFields, lookups);
}
