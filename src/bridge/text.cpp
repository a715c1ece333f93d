#include "bridge/text.h"

#include <cstring>
#include <utility>

Conversion JavaStringToText(JNIEnv* env, jstring string, HeapText* text) {
    text->reset();
    if (env->ExceptionCheck()) return Conversion::JniFailed;
    if (string == nullptr) return Conversion::Made;
    ScopedLocalRef<jclass> stringClass(env, env->GetObjectClass(string));
    if (!stringClass) return Conversion::JniFailed;
    jmethodID getBytes = env->GetMethodID(stringClass.get(), "getBytes", "()[B");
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

jstring TextToJavaString(JNIEnv* env, const char* text, std::size_t length) {
    if (env->ExceptionCheck()) return nullptr;
    const jsize n = static_cast<jsize>(length);
    ScopedLocalRef<jbyteArray> bytes(env, env->NewByteArray(n));
    if (!bytes) return nullptr;
    env->SetByteArrayRegion(bytes.get(), 0, n, reinterpret_cast<const jbyte*>(text));
    ScopedLocalRef<jclass> stringClass(env, env->FindClass("java/lang/String"));
    if (!stringClass) return nullptr;
    jmethodID init = env->GetMethodID(stringClass.get(), "<init>", "([B)V");
    if (init == nullptr) return nullptr;
    jstring string = static_cast<jstring>(env->NewObject(stringClass.get(), init, bytes.get()));
    if (env->ExceptionCheck()) {
        if (string != nullptr) env->DeleteLocalRef(string);
        return nullptr;
    }
    return string;
}

Conversion PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width) {
    HeapText text;
    const Conversion made = JavaStringToText(env, string, &text);
    if (text) std::memcpy(field, text.get(), strnlen(text.get(), width - 1));
    return made;
}

jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width) {
    return TextToJavaString(env, field, strnlen(field, width));
}
