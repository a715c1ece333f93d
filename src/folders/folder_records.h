// Folder keys, index values and folder descriptions, between Java objects and records.
#ifndef QUVWJAPI_FOLDER_RECORDS_H
#define QUVWJAPI_FOLDER_RECORDS_H

#include <jni.h>

#include <cstdint>

#include "bridge/text.h"
#include "quvwapi.h"

// Fills the key from "FolderID" and "FolderToken" of the object; a null object leaves all but
// the length field zero.
Conversion BuildFolderKey(JNIEnv* env, jobject folderKey, FOLDERKEY* key);

// Fills the index value from "IndexID" and "szIndexValue".
Conversion BuildIndexValue(JNIEnv* env, jobject indexValue, INDEXVALUE* value);

// Write-backs of a result list into the caller's objects; see PutRecordList for what they do
// with short arrays, null elements and foreign classes.
void PutIndexValueList(JNIEnv* env, jobjectArray indexValues, const unsigned char* list,
                       uint16_t count);
void PutFolderInfoList(JNIEnv* env, jobjectArray folders, const unsigned char* list,
                       uint16_t count);
// The first entry only.
void PutFolderInfo(JNIEnv* env, jobject folder, const unsigned char* list);

#endif  // QUVWJAPI_FOLDER_RECORDS_H
