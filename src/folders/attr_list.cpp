#include "folders/attr_list.h"

#include <cstring>

#include "bridge/fields.h"
#include "bridge/frame.h"

namespace {

constexpr FieldMap kAttrFields[] = {
    ZAMJ_INT(ATTRVALUE, AttrID),
    ZAMJ_TEXT(ATTRVALUE, szAttrValue),
};

}  // namespace

jint AllocAttrList(CallFrame* frame, jshort count, HeapBuffer* list) {
    if (count == 0) return RejectCall(frame, ZAMJ_RC_BAD_COUNT, kMsgNoAttributes);
    if (count > 0) {
        const std::size_t size = sizeof(ATTRVALUE) * static_cast<std::size_t>(count);
        *list = AllocHeapBuffer(size);
        if (*list) {
            std::memset(list->get(), 0, size);
            return 0;
        }
    }
    return RejectCall(frame, ZAMJ_RC_NO_BUFFER, kMsgNoBuffer);
}

bool BuildAttrList(JNIEnv* env, jobjectArray attrs, jshort count, ATTRVALUE* list) {
    if (env->ExceptionCheck()) return false;
    const jsize length = attrs != nullptr ? env->GetArrayLength(attrs) : 0;
    const jsize limit = length < count ? length : count;
    for (jsize i = 0; i < limit; ++i) {
        ScopedLocalRef<jobject> attr(env, env->GetObjectArrayElement(attrs, i));
        if (!GetFields(env, attr.get(), &list[i], kAttrFields)) return false;
    }
    return true;
}
