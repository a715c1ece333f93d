#include "bridge/fields.h"

#include <cstring>

#include "bridge/scoped.h"
#include "bridge/text.h"

namespace {

const char* SignatureOf(FieldKind kind) {
    switch (kind) {
        case FieldKind::Int: return "I";
        case FieldKind::Short: return "S";
        case FieldKind::Flag: return "Z";
        case FieldKind::Text:
        case FieldKind::Name: return "Ljava/lang/String;";
    }
    return "";
}

// Records are little-endian and the bridge runs on little-endian hosts only, so a field is
// copied as its bytes; memcpy keeps unaligned places (there are none by layout) well defined.
template <typename T>
T Load(const void* record, uint16_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

template <typename T>
void Store(void* record, uint16_t offset, T value) {
    std::memcpy(static_cast<unsigned char*>(record) + offset, &value, sizeof value);
}

}  // namespace

Conversion GetFields(JNIEnv* env, jobject object, void* record, const FieldMap* rows,
                     std::size_t count, StringLookups* lookups) {
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (object == nullptr) return Conversion::Made;
    LookupsInUse use(env, lookups);
    ScopedLocalRef<jclass> objectClass(env, env->GetObjectClass(object));
    for (std::size_t i = 0; i < count; ++i) {
        const FieldMap& row = rows[i];
        jfieldID id = env->GetFieldID(objectClass.get(), row.name, SignatureOf(row.kind));
        if (id == nullptr) return Conversion::JniFailed;
        switch (row.kind) {
            case FieldKind::Int:
                Store<int32_t>(record, row.offset, env->GetIntField(object, id));
                break;
            case FieldKind::Short:
                Store<uint16_t>(record, row.offset, static_cast<uint16_t>(env->GetShortField(object, id)));
                break;
            case FieldKind::Flag:
                Store<uint32_t>(record, row.offset, env->GetBooleanField(object, id) ? 1u : 0u);
                break;
            case FieldKind::Text:
            case FieldKind::Name: {
                ScopedLocalRef<jstring> string(env, static_cast<jstring>(env->GetObjectField(object, id)));
                char* field = static_cast<char*>(record) + row.offset;
                const Fit fit = row.kind == FieldKind::Name ? Fit::Whole : Fit::Cut;
                const Conversion made = PutTextField(env, string.get(), field, row.width, fit, use.get());
                if (made == Conversion::Unmappable || made == Conversion::DoesNotFit) {
                    use.get()->refusal.field = row.name;
                }
                if (made != Conversion::Made) return made;
                break;
            }
        }
    }
    return Conversion::Made;
}

namespace {

// PutFields for a caller that knows no exception is pending and has its lookups: a list's
// elements, one JNI call fewer each.
bool WriteFields(JNIEnv* env, jobject object, jclass objectClass, const void* record,
                 const FieldMap* rows, std::size_t count, StringLookups* lookups, jfieldID* ids) {
    for (std::size_t i = 0; i < count; ++i) {
        const FieldMap& row = rows[i];
        // A text's String is made before its field is looked up.
        ScopedLocalRef<jstring> string(env, nullptr);
        if (row.kind == FieldKind::Text || row.kind == FieldKind::Name) {
            // Nothing is pending here: every row before this one was written or returned.
            const char* field = static_cast<const char*>(record) + row.offset;
            string.reset(NewJavaString(env, field, strnlen(field, row.width), lookups));
            if (!string) return false;
        }
        jfieldID id = ids != nullptr ? ids[i] : nullptr;
        if (id == nullptr) {
            id = env->GetFieldID(objectClass, row.name, SignatureOf(row.kind));
            if (id == nullptr) return false;
            if (ids != nullptr) ids[i] = id;
        }
        switch (row.kind) {
            case FieldKind::Int:
                env->SetIntField(object, id, Load<int32_t>(record, row.offset));
                break;
            case FieldKind::Short:
                env->SetShortField(object, id, static_cast<jshort>(Load<uint16_t>(record, row.offset)));
                break;
            case FieldKind::Flag:
                // Only the flag's first byte counts; any non-zero byte is true.
                env->SetBooleanField(object, id, Load<uint8_t>(record, row.offset) != 0 ? JNI_TRUE : JNI_FALSE);
                break;
            case FieldKind::Text:
            case FieldKind::Name:
                env->SetObjectField(object, id, string.get());
                break;
        }
    }
    return true;
}

}  // namespace

bool PutFields(JNIEnv* env, jobject object, jclass objectClass, const void* record,
               const FieldMap* rows, std::size_t count, StringLookups* lookups, jfieldID* ids) {
    if (env->ExceptionCheck()) return false;
    LookupsInUse use(env, lookups);
    return WriteFields(env, object, objectClass, record, rows, count, use.get(), ids);
}

bool PutFields(JNIEnv* env, jobject object, const void* record, const FieldMap* rows,
               std::size_t count, StringLookups* lookups) {
    if (object == nullptr) return !env->ExceptionCheck();
    if (env->ExceptionCheck()) return false;
    ScopedLocalRef<jclass> objectClass(env, env->GetObjectClass(object));
    return PutFields(env, object, objectClass.get(), record, rows, count, lookups);
}

bool PutRecordList(JNIEnv* env, jobjectArray array, const unsigned char* list, uint16_t count,
                   std::size_t stride, const FieldMap* rows, std::size_t rowCount) {
    if (env->ExceptionCheck()) return false;
    if (array == nullptr) return true;
    const jsize length = env->GetArrayLength(array);
    const jsize limit = length < count ? length : count;
    ScopedLocalRef<jclass> elementClass(env, nullptr);
    LookupsInUse lookups(env, nullptr);
    // The field IDs of elementClass, as the first element written resolves them.
    jfieldID ids[kMaxFieldRows] = {};
    jfieldID* kept = rowCount <= kMaxFieldRows ? ids : nullptr;
    for (jsize i = 0; i < limit; ++i) {
        ScopedLocalRef<jobject> element(env, env->GetObjectArrayElement(array, i));
        if (!element) continue;
        if (!elementClass) {
            elementClass.reset(env->GetObjectClass(element.get()));
        } else if (!env->IsInstanceOf(element.get(), elementClass.get())) {
            continue;  // field IDs of one class never touch another's object
        }
        // Nothing is pending here: the check above, then every element before this one written.
        if (!WriteFields(env, element.get(), elementClass.get(), list + stride * i, rows,
                         rowCount, lookups.get(), kept)) {
            return false;
        }
    }
    return true;
}
