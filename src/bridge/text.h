// Texts between Java strings and the native API: the platform's default encoding both ways,
// and the fixed-width field rule (a field of W bytes holds at most W-1 bytes and its zero byte).
#ifndef QUVWJAPI_TEXT_H
#define QUVWJAPI_TEXT_H

#include <jni.h>

#include <cstddef>

#include "bridge/scoped.h"

// The string's getBytes() as a zero-terminated heap text. Returns null for a null string, when
// the heap is exhausted, or when a JNI call failed (the exception then stays pending). Makes no
// JNI call while an exception is pending.
HeapText JavaStringToText(JNIEnv* env, jstring string);

// A new String from the `length` bytes at `text` (String(byte[]): the default encoding).
// Returns null when an exception is pending, before or after.
jstring TextToJavaString(JNIEnv* env, const char* text, std::size_t length);

// A new String from a zero-terminated text.
jstring TextToJavaString(JNIEnv* env, const char* text);

// Copies at most width-1 bytes of the string's text into a zeroed field of `width` bytes; the
// last byte is never written. A null string or a text that cannot be made leaves the field
// as it is. Returns false when an exception is pending.
bool PutTextField(JNIEnv* env, jstring string, char* field, std::size_t width);

// A new String from a text field: up to its zero byte, or all `width` bytes if it has none.
// Returns null when an exception is pending.
jstring TakeTextField(JNIEnv* env, const char* field, std::size_t width);

#endif  // QUVWJAPI_TEXT_H
