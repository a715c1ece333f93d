// Document keys, dates and events from Java objects, and document descriptions back into them.
#ifndef QUVWJAPI_DOCUMENT_RECORDS_H
#define QUVWJAPI_DOCUMENT_RECORDS_H

#include <jni.h>

#include <cstdint>

#include "bridge/text.h"
#include "quvwapi.h"

// Each fills its record from the object's fields (read through the object's own class); a null
// object leaves all but the length field zero.
Conversion BuildDocKey(JNIEnv* env, jobject docKey, DOCKEY* key);
Conversion BuildDocDates(JNIEnv* env, jobject docDates, DOCDATES* dates);
Conversion BuildDocEvent(JNIEnv* env, jobject docEvent, DOCEVENT* event);

// Writes the `count` DOCUMENTINFO entries at `list` into the array's first elements; see
// PutRecordList for what it does with short arrays, null elements and foreign classes.
void PutDocumentInfoList(JNIEnv* env, jobjectArray documents, const unsigned char* list,
                         uint16_t count);

#endif  // QUVWJAPI_DOCUMENT_RECORDS_H
