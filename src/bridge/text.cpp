#include "bridge/text.h"

#include <cstring>

HeapText JavaStringToText(JNIEnv* env, jstring string) {
    if (string == nullptr || env->ExceptionCheck()) return nullptr;
    ScopedLocalRef<jclass> stringClass(env, env->GetObjectClass(string));
    if (!stringClass) return nullptr;
    jmethodID getBytes = env->GetMethodID(stringClass.get(), "getBytes", "()[B");
    if (getBytes == nullptr) return nullptr;
    ScopedLocalRef<jbyteArray> bytes(
        env, static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes)));
    if (env->ExceptionCheck() || !bytes) return nullptr;

    const jsize length = env->GetArrayLength(bytes.get());
    HeapText text(static_cast<char*>(ProcessHeapAlloc(static_cast<std::size_t>(length) + 1)));
    if (!text) return nullptr;
    // One copy, straight from the array into the heap text; nothing goes back to the array.
    env->GetByteArrayRegion(bytes.get(), 0, length, reinterpret_cast<jbyte*>(text.get()));
    if (env->ExceptionCheck()) return nullptr;
    text.get()[length] = '\0';
    return text;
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

jstring TextToJavaString(JNIEnv* env, const char* text) {
    return TextToJavaString(env, text, std::strlen(text));
}

bool PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width) {
    HeapText text = JavaStringToText(env, string);
    if (text) std::memcpy(field, text.get(), strnlen(text.get(), width - 1));
    return !env->ExceptionCheck();
}

jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width) {
    return TextToJavaString(env, field, strnlen(field, width));
}
