// The attribute list of the two redefinitions: n ATTRVALUE entries in one heap buffer.
#ifndef QUVWJAPI_ATTR_LIST_H
#define QUVWJAPI_ATTR_LIST_H

#include <jni.h>

#include "bridge/frame.h"
#include "bridge/scoped.h"
#include "quvwapi.h"

// The bridge's checks on the count, then the allocation: a zeroed buffer of count x 264 bytes.
// Otherwise the frame records the rejection and no list comes back: 4004 for a count of 0,
// 2014 for a negative count (no list can have that size) or a list that cannot be allocated.
// Nothing is allocated once the call cannot go ahead.
HeapBuffer AllocAttrList(CallFrame* frame, jshort count);

// Fills the first `count` entries from the array's elements, each read through its own class.
// Missing or null elements leave their entries zero.
Conversion BuildAttrList(JNIEnv* env, jobjectArray attrs, jshort count, const HeapBuffer& list);

#endif  // QUVWJAPI_ATTR_LIST_H
