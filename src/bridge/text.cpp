#include "bridge/text.h"

#include <cstring>
#include <utility>

namespace {
thread_local StringLookups* current = nullptr;
}  // namespace

StringLookups* CurrentLookups() { return current; }

CurrentLookupsScope::CurrentLookupsScope(StringLookups* lookups) : before_(current) {
    current = lookups;
}

CurrentLookupsScope::~CurrentLookupsScope() { current = before_; }

LookupsInUse::LookupsInUse(JNIEnv* env, StringLookups* given)
    : own_(env), used_(given != nullptr ? given : current != nullptr ? current : &own_) {}

jmethodID StringLookups::GetBytes(JNIEnv* env, jstring string) {
    if (getBytes_ == nullptr) {
        ScopedLocalRef<jclass> type(env, env->GetObjectClass(string));
        if (!type) return nullptr;
        getBytes_ = env->GetMethodID(type.get(), "getBytes", "()[B");
    }
    return getBytes_;
}

bool StringLookups::StringConstructor(JNIEnv* env, jclass* type, jmethodID* init) {
    if (init_ == nullptr) {
        if (!stringClass_) stringClass_.reset(env->FindClass("java/lang/String"));
        if (!stringClass_) return false;
        init_ = env->GetMethodID(stringClass_.get(), "<init>", "([B)V");
        if (init_ == nullptr) return false;
    }
    *type = stringClass_.get();
    *init = init_;
    return true;
}

Conversion JavaStringToText(JNIEnv* env, jstring string, HeapText* text, StringLookups* lookups) {
    text->reset();
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (string == nullptr) return Conversion::Made;
    LookupsInUse use(env, lookups);
    jmethodID getBytes = use.get()->GetBytes(env, string);
    if (getBytes == nullptr) return Conversion::JniFailed;
    ScopedLocalRef<jbyteArray> bytes(
        env, static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes)));
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    // getBytes() never returns null; a String subclass cannot exist, so this is the JVM's word.
    if (!bytes) return Conversion::JniFailed;

    const jsize length = env->GetArrayLength(bytes.get());
    HeapText made(static_cast<char*>(ProcessHeapAlloc(static_cast<std::size_t>(length) + 1)));
    if (!made) return Conversion::NoMemory;
    // One copy, straight from the array into the heap text; nothing goes back to the array.
    env->GetByteArrayRegion(bytes.get(), 0, length, reinterpret_cast<jbyte*>(made.get()));
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    made.get()[length] = '\0';
    *text = std::move(made);
    return Conversion::Made;
}

jstring TextToJavaString(JNIEnv* env, const char* text, std::size_t length,
                         StringLookups* lookups) {
    if (env->ExceptionCheck()) return nullptr;
    return NewJavaString(env, text, length, lookups);
}

jstring NewJavaString(JNIEnv* env, const char* text, std::size_t length, StringLookups* lookups) {
    LookupsInUse use(env, lookups);
    const jsize n = static_cast<jsize>(length);
    ScopedLocalRef<jbyteArray> bytes(env, env->NewByteArray(n));
    if (!bytes) return nullptr;
    env->SetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<const jbyte*>(text));
    jclass stringClass = nullptr;
    jmethodID init = nullptr;
    if (!use.get()->StringConstructor(env, &stringClass, &init)) return nullptr;
    // Null exactly when the String could not be made, its exception pending.
    return static_cast<jstring>(env->NewObject(stringClass, init, bytes.get()));
}

Conversion PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width,
                        StringLookups* lookups) {
    HeapText text;
    const Conversion made = JavaStringToText(env, string, &text, lookups);
    if (text) std::memcpy(field, text.get(), strnlen(text.get(), width - 1));
    return made;
}

jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width,
                      StringLookups* lookups) {
    return TextToJavaString(env, field, strnlen(field, width), lookups);
}
