#include "content/doc_buffer.h"

#include <cstring>
#include <limits>

#include "bridge/api_address.h"
#include "bridge/arrays.h"
#include "bridge/fields.h"

namespace {

constexpr FieldMap kDocBufferLengths[] = {
    ZAMJ_INT(DOCBUFFER, LocOpts),
    ZAMJ_INT(DOCBUFFER, ulBuflen),
};
constexpr FieldMap kDocBufferName[] = {
    ZAMJ_NAME(DOCBUFFER, szFileName),
};
constexpr FieldMap kAnnotationLengths[] = {
    ZAMJ_INT(ANNOTINFO, ulIdxLength),
    ZAMJ_INT(ANNOTINFO, ulObjLength),
};
constexpr FieldMap kAnnotationNames[] = {
    ZAMJ_NAME(ANNOTINFO, szIdxName),
    ZAMJ_NAME(ANNOTINFO, szObjName),
};
// What a retrieval returns of the annotation, part by part. ANNOTINFO sits at its own offset in
// DOCBUFFER and in DOCOVERLAYS; the table is relative to its start and serves both.
constexpr FieldMap kAnnotationResults[] = {
    ZAMJ_INT(ANNOTINFO, ulIdxLength),
    ZAMJ_INT(ANNOTINFO, ulIdxRC),
    ZAMJ_TEXT(ANNOTINFO, IdxHostRC),
    ZAMJ_TEXT(ANNOTINFO, IdxHostReas1),
    ZAMJ_TEXT(ANNOTINFO, IdxHostReas2),
    ZAMJ_INT(ANNOTINFO, ulObjLength),
    ZAMJ_INT(ANNOTINFO, ulObjRC),
    ZAMJ_TEXT(ANNOTINFO, ObjHostRC),
    ZAMJ_TEXT(ANNOTINFO, ObjHostReas1),
    ZAMJ_TEXT(ANNOTINFO, ObjHostReas2),
};

// The Java byte-array field of each part: the document's in the document buffer object, the
// annotation's in its ANNOTATIONS object.
constexpr const char* kPartFields[kDocParts] = {"pBuffer", "pIdxBuffer", "pObjBuffer"};

uint32_t PartLength(const DOCBUFFER& record, int part) {
    switch (part) {
        case kDocument: return record.ulBuflen;
        case kIndexPart: return record.Annotations.ulIdxLength;
        default: return record.Annotations.ulObjLength;
    }
}

const ZamPtr& PartBuffer(const DOCBUFFER& record, int part) {
    switch (part) {
        case kDocument: return record.pBuffer;
        case kIndexPart: return record.Annotations.pIdxBuffer;
        default: return record.Annotations.pObjBuffer;
    }
}

ZamPtr& PartBuffer(DOCBUFFER& record, int part) {
    return const_cast<ZamPtr&>(PartBuffer(static_cast<const DOCBUFFER&>(record), part));
}

// Whether `buffer` is one of the builder's own, in whichever slot it now is.
bool IsBuilderBuffer(const DocBufferParts& parts, ZamPtr buffer) {
    for (const HeapBuffer& own : parts.buffers) {
        if (own && IsOwnAddress(buffer, own.get())) return true;
    }
    return false;
}

// Reads the object field `name`; a null object reads as null. JniFailed when the lookup failed.
template <typename T>
Conversion GetObjectFieldByName(JNIEnv* env, jobject object, const char* name,
                                const char* signature, ScopedLocalRef<T>* value) {
    value->reset();
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (object == nullptr) return Conversion::Made;
    ScopedLocalRef<jclass> objectClass(env, env->GetObjectClass(object));
    jfieldID id = env->GetFieldID(objectClass.get(), name, signature);
    if (id == nullptr) return Conversion::JniFailed;
    value->reset(static_cast<T>(env->GetObjectField(object, id)));
    return Conversion::Made;
}

// Option 1: a native copy of the part's array, of the part's stated length. A null array
// leaves the address null.
Conversion CopyPart(JNIEnv* env, jobject holder, int part, DOCBUFFER* record,
                    DocBufferParts* parts) {
    const uint32_t length = PartLength(*record, part);
    if (length == 0) return Conversion::Made;
    ScopedLocalRef<jbyteArray> array(env, nullptr);
    Conversion made = GetObjectFieldByName(env, holder, kPartFields[part], "[B", &array);
    if (made != Conversion::Made || !array) return made;
    HeapBuffer buffer = AllocContentBuffer(length);
    if (!buffer) return Conversion::NoMemory;
    const std::size_t held = static_cast<std::size_t>(env->GetArrayLength(array.get()));
    const std::size_t copied = held < length ? held : length;
    env->GetByteArrayRegion(array.get(), 0, static_cast<jsize>(copied),
                            reinterpret_cast<jbyte*>(buffer.get()));
    std::memset(buffer.get() + copied, 0, length - copied);
    PartBuffer(*record, part) = OwnAddress(buffer.get(), length);
    parts->buffers[part] = std::move(buffer);
    parts->sizes[part] = length;
    parts->arrays[part] = std::move(array);
    return Conversion::Made;
}

// The first of two outcomes that is a failure, or Made.
Conversion FirstFailure(Conversion a, Conversion b) { return a != Conversion::Made ? a : b; }

}  // namespace

Conversion BuildDocBuffer(JNIEnv* env, jobject docBuffer, DOCBUFFER* record,
                          DocBufferParts* parts) {
    PrepareRecord(record);
    ScopedLocalRef<jobject> annotations(env, nullptr);
    Conversion made = GetObjectFieldByName(env, docBuffer, "Annotations", kAnnotationsSignature,
                                           &annotations);
    made = FirstFailure(made, GetFields(env, docBuffer, record, kDocBufferLengths));
    made = FirstFailure(made, GetFields(env, annotations.get(), &record->Annotations, kAnnotationLengths));
    if (made != Conversion::Made) return made;
    parts->sentOption = record->LocOpts;
    switch (record->LocOpts) {
        case ZAM_LOC_FILES:
            made = GetFields(env, docBuffer, record, kDocBufferName);
            return FirstFailure(made, GetFields(env, annotations.get(), &record->Annotations,
                                         kAnnotationNames));
        case ZAM_LOC_CALLER_BUFFERS: {
            const jobject holders[kDocParts] = {docBuffer, annotations.get(), annotations.get()};
            for (int part = 0; part < kDocParts && made == Conversion::Made; ++part) {
                made = CopyPart(env, holders[part], part, record, parts);
            }
            return made;
        }
        default:
            return Conversion::Made;  // lengths only
    }
}

void TakeLentBuffers(const DOCBUFFER& record, const DocBufferParts& parts, LentBuffers* lent) {
    for (int part = 0; part < kDocParts; ++part) {
        const ZamPtr buffer = PartBuffer(record, part);
        if (!IsBuilderBuffer(parts, buffer)) lent->Take(buffer);
    }
}

void HandBackLentBuffers(const CallFrame& frame, const DOCBUFFER& record,
                         const DocBufferParts& parts) {
    if (!WasCalled(frame)) return;
    LentBuffers lent(frame.session);
    TakeLentBuffers(record, parts, &lent);
}

bool FitsJavaArray(uint32_t length) {
    return length <= static_cast<uint32_t>(std::numeric_limits<jsize>::max());
}

jbyteArray NewByteArrayFromLent(JNIEnv* env, ZamPtr buffer, uint32_t length, LentBuffers* lent) {
    if (env->ExceptionCheck()) return nullptr;
    if (!FitsJavaArray(length)) return nullptr;
    const auto n = static_cast<jsize>(length);
    if (!IsNull(buffer) && n > 0) PrefetchLent(buffer, n);
    jbyteArray array = env->NewByteArray(n);
    if (array == nullptr) return nullptr;
    const int unread = !IsNull(buffer) && n > 0 ? CopyFromLent(env, array, buffer, n) : 0;
    if (unread != 0) {
        lent->ReadFailed(unread);
        env->DeleteLocalRef(array);
        return nullptr;
    }
    return array;
}

bool SetObjectFieldByName(JNIEnv* env, jobject object, jclass objectClass, const char* name,
                          const char* signature, jobject value) {
    if (env->ExceptionCheck()) return false;
    jfieldID id = env->GetFieldID(objectClass, name, signature);
    if (id == nullptr) return false;
    env->SetObjectField(object, id, value);
    return true;
}

bool PutLentPart(JNIEnv* env, jobject object, jclass objectClass, const char* name,
                 ZamPtr buffer, uint32_t length, LentBuffers* lent) {
    if (length == 0 || IsNull(buffer) || !FitsJavaArray(length)) return !env->ExceptionCheck();
    ScopedLocalRef<jbyteArray> array(env, NewByteArrayFromLent(env, buffer, length, lent));
    if (!array) return false;
    lent->Used(buffer);
    return SetObjectFieldByName(env, object, objectClass, name, "[B", array.get());
}

jobject NewAnnotations(JNIEnv* env, const ANNOTINFO& annotation, jclass* annotationsClass) {
    *annotationsClass = nullptr;
    if (env->ExceptionCheck()) return nullptr;
    ScopedLocalRef<jclass> type(env, env->FindClass(kAnnotationsClass));
    if (!type) return nullptr;
    // No constructor runs: every field starts as 0 or null, whatever the class would set.
    ScopedLocalRef<jobject> annotations(env, env->AllocObject(type.get()));
    if (!annotations) return nullptr;
    if (!PutFields(env, annotations.get(), type.get(), &annotation, kAnnotationResults)) {
        return nullptr;
    }
    *annotationsClass = type.release();
    return annotations.release();
}

void PutDocBufferResults(JNIEnv* env, jobject docBuffer, const DOCBUFFER& record,
                         const DocBufferParts& parts, LentBuffers* lent) {
    if (docBuffer == nullptr || env->ExceptionCheck()) return;
    jclass rawClass = nullptr;
    ScopedLocalRef<jobject> annotations(env, NewAnnotations(env, record.Annotations, &rawClass));
    ScopedLocalRef<jclass> annotationsClass(env, rawClass);
    if (!annotations) return;

    ScopedLocalRef<jclass> docClass(env, env->GetObjectClass(docBuffer));
    jfieldID length = env->GetFieldID(docClass.get(), "ulBuflen", "I");
    if (length == nullptr) return;
    env->SetIntField(docBuffer, length, static_cast<jint>(record.ulBuflen));

    // By what was sent: an archive that rewrote the option must not make the bridge read its own
    // buffers as the API's, nor the API's as its own.
    if (parts.sentOption == ZAM_LOC_API_BUFFERS) {
        const jobject holders[kDocParts] = {docBuffer, annotations.get(), annotations.get()};
        const jclass classes[kDocParts] = {docClass.get(), annotationsClass.get(), annotationsClass.get()};
        for (int part = 0; part < kDocParts; ++part) {
            if (!PutLentPart(env, holders[part], classes[part], kPartFields[part],
                             PartBuffer(record, part), PartLength(record, part), lent)) {
                return;
            }
        }
    } else if (parts.sentOption == ZAM_LOC_CALLER_BUFFERS) {
        // The archive filled the bridge's buffers, wherever it left their addresses; each
        // caller's array gets its own part's buffer, as much as both hold. An address that is
        // none of them is the API's, and goes back uncopied.
        for (int part = 0; part < kDocParts; ++part) {
            if (!parts.buffers[part]) continue;
            PutArrayBytes(env, parts.arrays[part].get(), parts.buffers[part].get(), parts.sizes[part]);
        }
        if (env->ExceptionCheck()) return;
    }
    SetObjectFieldByName(env, docBuffer, docClass.get(), "Annotations", kAnnotationsSignature,
                         annotations.get());
}
