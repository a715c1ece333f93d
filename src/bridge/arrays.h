// Results delivered into arrays the caller supplies: always bounded by the array's length, and
// skipped for a null array, so a short or missing receiver is never written past its end.
#ifndef QUVWJAPI_ARRAYS_H
#define QUVWJAPI_ARRAYS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "bridge/text.h"
#include "quvwapi.h"

// Fills the 128-byte key block from the array: its first 128 bytes, or all it holds followed by
// zeros, or zeros for a null array. The archive always gets 128 defined bytes.
Conversion FillKeyBlock(JNIEnv* env, jbyteArray array, uint8_t (*key)[ZAM_KEY_BLOCK_SIZE]);

// Copies the first `count` bytes, or as many as the array holds, to the start of the array.
// Does nothing while an exception is pending.
void PutArrayBytes(JNIEnv* env, jbyteArray array, const void* bytes, std::size_t count);

// Stores `value` in element 0, when there is one.
void PutFirstInt(JNIEnv* env, jintArray array, int32_t value);

// Stores a new String from the text field (up to its zero byte or its `width`) in element 0,
// when there is one. A String that cannot be made leaves the element as it was, with the JVM's
// exception pending.
void PutFirstText(JNIEnv* env, jobjectArray array, const char* field, std::size_t width);

#endif  // QUVWJAPI_ARRAYS_H
