// The attribute list of the two redefinitions: n ATTRVALUE entries in one heap buffer.
#ifndef QUVWJAPI_ATTR_LIST_H
#define QUVWJAPI_ATTR_LIST_H

#include <jni.h>

#include "bridge/frame.h"
#include "bridge/scoped.h"
#include "quvwapi.h"

// The bridge's checks on the count, then the allocation. Returns 0 with `list` holding a
// zeroed buffer of count x 264 bytes; otherwise rejects the call (ulClientRC set, the end line
// carrying the rejection message) and returns the code: 4004 for a count of 0, 2014 for a
// negative count (no list can have that size) or a list that cannot be allocated.
jint AllocAttrList(CallFrame* frame, jshort count, HeapBuffer* list);

// Fills the first `count` entries from the array's elements, each read through its own class.
// Missing or null elements leave their entries zero. Returns false when an exception is pending.
bool BuildAttrList(JNIEnv* env, jobjectArray attrs, jshort count, ATTRVALUE* list);

#endif  // QUVWJAPI_ATTR_LIST_H
