// Record fields and Java fields, copied by table: one row per field, walked in table order.
#ifndef QUVWJAPI_FIELDS_H
#define QUVWJAPI_FIELDS_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bridge/text.h"

enum class FieldKind : uint8_t {
    Int,    // "I"  <-> 32-bit value
    Short,  // "S"  <-> 16-bit value, bit pattern unchanged
    Flag,   // "Z"  <-> 32-bit flag: 1 or 0 when built, its first byte when read
    Text,   // "Ljava/lang/String;" <-> fixed-width text field, a value: cut to fit
    Name,   // as Text, but the text names an object, a place or a file: refused unless it fits
};

struct FieldMap {
    const char* name;     // the Java field, and usually the record field too
    FieldKind kind;
    uint16_t offset;      // in the record
    uint16_t width;       // text fields: W, the field's width with its zero byte
};

#define ZAMJ_INT(record, field) FieldMap{#field, FieldKind::Int, offsetof(record, field), 4}
#define ZAMJ_SHORT(record, field) FieldMap{#field, FieldKind::Short, offsetof(record, field), 2}
#define ZAMJ_FLAG(record, field) FieldMap{#field, FieldKind::Flag, offsetof(record, field), 4}
#define ZAMJ_TEXT(record, field) \
    FieldMap{#field, FieldKind::Text, offsetof(record, field), sizeof(record::field)}
#define ZAMJ_NAME(record, field) \
    FieldMap{#field, FieldKind::Name, offsetof(record, field), sizeof(record::field)}

// Clears the record and sets its length field to its size: how every record the bridge builds
// starts, so that fillers and missing texts are zero.
template <typename Record>
void PrepareRecord(Record* record) {
    std::memset(record, 0, sizeof *record);
    record->ulLength = sizeof *record;
}

// Fills the record's fields from the object's fields, row by row; the record is already
// zeroed and its length field set. A null object leaves the record as it is (Made). At the
// first failure (a lookup, a text the heap cannot hold, a text refused) it stops and says which;
// the rows after it are not read. A refused text's field goes into the lookups' refusal.
// `lookups` carries the call's string lookups; without it, the copy makes its own.
Conversion GetFields(JNIEnv* env, jobject object, void* record, const FieldMap* rows,
                     std::size_t count, StringLookups* lookups = nullptr);

template <std::size_t N>
Conversion GetFields(JNIEnv* env, jobject object, void* record, const FieldMap (&rows)[N],
                     StringLookups* lookups = nullptr) {
    return GetFields(env, object, record, rows, N, lookups);
}

// A record built from an object by its table: prepared, then filled. A null object leaves all
// but the length field zero.
template <typename Record, std::size_t N>
Conversion BuildRecord(JNIEnv* env, jobject object, Record* record, const FieldMap (&rows)[N]) {
    PrepareRecord(record);
    return GetFields(env, object, record, rows, N);
}

// The most rows whose field IDs a list keeps (DOCUMENTINFO has 22); a longer table is looked up
// element by element.
constexpr std::size_t kMaxFieldRows = 24;

// Sets the object's fields from the record, row by row, looking each field up in `objectClass`.
// A text's String is made before its field is looked up. Returns false, with the exception
// pending, when a lookup or a String failed; the rows after it are not written.
// `ids`, when given, holds the field IDs of `objectClass` for the rows (kMaxFieldRows at
// least): a null one is looked up and kept there, so the objects of one class after the first
// need no lookup at all.
bool PutFields(JNIEnv* env, jobject object, jclass objectClass, const void* record,
               const FieldMap* rows, std::size_t count, StringLookups* lookups = nullptr,
               jfieldID* ids = nullptr);

template <std::size_t N>
bool PutFields(JNIEnv* env, jobject object, jclass objectClass, const void* record,
               const FieldMap (&rows)[N]) {
    return PutFields(env, object, objectClass, record, rows, N);
}

// As above, with the object's own class; a null object is skipped.
bool PutFields(JNIEnv* env, jobject object, const void* record, const FieldMap* rows,
               std::size_t count, StringLookups* lookups = nullptr);

template <std::size_t N>
bool PutFields(JNIEnv* env, jobject object, const void* record, const FieldMap (&rows)[N],
               StringLookups* lookups = nullptr) {
    return PutFields(env, object, record, rows, N, lookups);
}

// Writes `count` records of `stride` bytes from `list` into the array's first elements, by
// table. The field IDs come from the class of the first element present; elements that are
// null, or not instances of that class, are skipped, and the array's end is never passed.
// One local reference per element and per string at a time, whatever the list's length. The
// field IDs and the String class are looked up once for the whole list.
// A null array is skipped. Returns false, with the exception pending, when a JNI call failed;
// the elements after it are not written.
bool PutRecordList(JNIEnv* env, jobjectArray array, const unsigned char* list, uint16_t count,
                   std::size_t stride, const FieldMap* rows, std::size_t rowCount);

template <std::size_t N>
bool PutRecordList(JNIEnv* env, jobjectArray array, const unsigned char* list, uint16_t count,
                   std::size_t stride, const FieldMap (&rows)[N]) {
    return PutRecordList(env, array, list, count, stride, rows, N);
}

#endif  // QUVWJAPI_FIELDS_H
