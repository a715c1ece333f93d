// Folder search, single lookup, index values and attribute redefinition.
#include <jni.h>

#include <cstring>

#include "bridge/frame.h"
#include "bridge/scoped.h"
#include "bridge/text.h"
#include "folders/attr_list.h"
#include "folders/folder_records.h"
#include "quvwapi.h"

namespace {

// Fills the first `count` of the ten request entries from the array of index IDs; the rest
// stay all zero, length fields included. An ID that is null, missing from a short array or
// cannot be converted leaves its IndexID empty, with the length field still set.
// Returns false when an exception is pending.
bool BuildIndexReqList(JNIEnv* env, jobjectArray indexIds, jshort count,
                       INDEXREQ (&requests)[ZAM_INDEX_REQUESTS]) {
    std::memset(requests, 0, sizeof requests);
    if (env->ExceptionCheck()) return false;
    const jsize length = indexIds != nullptr ? env->GetArrayLength(indexIds) : 0;
    for (jsize i = 0; i < count; ++i) {
        requests[i].ulLength = sizeof(INDEXREQ);
        if (i >= length) continue;
        ScopedLocalRef<jstring> id(env, static_cast<jstring>(env->GetObjectArrayElement(indexIds, i)));
        if (!PutTextField(env, id.get(), requests[i].IndexID, sizeof requests[i].IndexID)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_ZamFindFolders(
    JNIEnv* env, jobject api, jint value, jobject criterion, jstring s1, jstring s2, jstring s3,
    jstring s4, jshort number, jobject /*reserved*/, jobject statusObject, jobjectArray folders) {
    CallFrame frame("Java_com_torvane_quv_quvjapi_ZamFindFolders");
    if (BeginCall(env, api, &frame)) {
        INDEXVALUE indexValue;
        const bool built = BuildIndexValue(env, criterion, &indexValue);
        HeapText t1 = JavaStringToText(env, s1), t2 = JavaStringToText(env, s2),
                 t3 = JavaStringToText(env, s3), t4 = JavaStringToText(env, s4);
        if (built && !env->ExceptionCheck()) {
            CalledWith(&frame, ZamFindFolders(frame.session, value, &indexValue, t1.get(),
                                              t2.get(), t3.get(), t4.get(),
                                              static_cast<uint16_t>(number), nullptr,
                                              &frame.status));
        }
    }
    PutCallStatus(env, statusObject, frame);
    HandBackResultList(&frame, [&](const unsigned char* list, uint16_t count) {
        PutFolderInfoList(env, folders, list, count);
    });
    return EndCall(&frame);
}

extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_ZamFindFolderSingle(
    JNIEnv* env, jobject api, jobject folderKey, jobject /*reserved*/, jobject statusObject,
    jobject folderInfo) {
    CallFrame frame("Java_com_torvane_quv_quvjapi_ZamFindFolderSingle");
    FOLDERKEY key;
    if (BeginCall(env, api, &frame) && BuildFolderKey(env, folderKey, &key)) {
        CalledWith(&frame, ZamFindFolderSingle(frame.session, &key, nullptr, &frame.status));
    }
    PutCallStatus(env, statusObject, frame);
    HandBackResultList(&frame, [&](const unsigned char* list, uint16_t) {
        PutFolderInfo(env, folderInfo, list);
    });
    return EndCall(&frame);
}

extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_ZamGetFolderIndexValues(
    JNIEnv* env, jobject api, jobject folderKey, jshort count, jobjectArray indexIds,
    jobject /*reserved*/, jobject statusObject, jobjectArray indexValues) {
    CallFrame frame("Java_com_torvane_quv_quvjapi_ZamGetFolderIndexValues");
    if (BeginCall(env, api, &frame)) {
        FOLDERKEY key;
        const bool built = BuildFolderKey(env, folderKey, &key);
        if (count < 1 || count > static_cast<jshort>(ZAM_INDEX_REQUESTS)) {
            frame.status.ulClientReas1 = static_cast<uint32_t>(static_cast<int32_t>(count));
            return RejectCall(&frame, ZAMJ_RC_BAD_COUNT, kMsgBadIndexCount);
        }
        INDEXREQ requests[ZAM_INDEX_REQUESTS];
        if (built && BuildIndexReqList(env, indexIds, count, requests)) {
            CalledWith(&frame, ZamGetFolderIndexValues(frame.session, &key,
                                                       static_cast<uint16_t>(count), requests,
                                                       nullptr, &frame.status));
        }
    }
    PutCallStatus(env, statusObject, frame);
    HandBackResultList(&frame, [&](const unsigned char* list, uint16_t n) {
        PutIndexValueList(env, indexValues, list, n);
    });
    return EndCall(&frame);
}

extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_quvjapi_ZamRedefineFolderAttrs(
    JNIEnv* env, jobject api, jobject folderKey, jshort count, jobjectArray attrs, jstring text,
    jobject /*reserved*/, jobject statusObject) {
    CallFrame frame("Java_com_torvane_quv_quvjapi_ZamRedefineFolderAttrs");
    if (BeginCall(env, api, &frame)) {
        FOLDERKEY key;
        const bool built = BuildFolderKey(env, folderKey, &key);
        HeapBuffer list;
        if (jint rejected = AllocAttrList(&frame, count, &list)) return rejected;
        ATTRVALUE* entries = reinterpret_cast<ATTRVALUE*>(list.get());
        if (built && BuildAttrList(env, attrs, count, entries)) {
            HeapText t1 = JavaStringToText(env, text);
            if (!env->ExceptionCheck()) {
                CalledWith(&frame, ZamRedefineFolderAttrs(frame.session, &key,
                                                          static_cast<uint16_t>(count), entries,
                                                          t1.get(), nullptr, &frame.status));
            }
        }
    }
    PutCallStatus(env, statusObject, frame);
    return EndCall(&frame);
}
