// The document buffer record: built from a document buffer object before the content calls,
// and its results delivered back after a retrieval.
#ifndef QUVWJAPI_DOC_BUFFER_H
#define QUVWJAPI_DOC_BUFFER_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "bridge/frame.h"
#include "bridge/scoped.h"
#include "bridge/text.h"
#include "content/lent_buffers.h"
#include "quvwapi.h"

// The three parts of a document's content, in the order they are built and delivered.
enum DocPart { kDocument = 0, kIndexPart = 1, kObjectPart = 2, kDocParts = 3 };

// What the builder sent in one DOCBUFFER: its location option, and under option 1 the bridge's
// own buffers (freed when this goes, and only these: after the call the record's addresses may
// be the API's, in any slot) and the caller's arrays they were filled from, which a retrieval
// fills in turn. The archive may rewrite the record's option and addresses; these stay what was
// sent.
struct DocBufferParts {
    explicit DocBufferParts(JNIEnv* env) : arrays{{env, nullptr}, {env, nullptr}, {env, nullptr}} {}
    int32_t sentOption = ZAM_LOC_API_BUFFERS;
    HeapBuffer buffers[kDocParts];
    std::size_t sizes[kDocParts] = {};
    ScopedLocalRef<jbyteArray> arrays[kDocParts];
};

// Fills the record from the document buffer object and its "Annotations": the location option
// and the three lengths always; under option 2 the three file names; under option 1 a native
// copy of each array whose stated length is not 0, of exactly that length (the array's bytes
// first, zeros after when the array is shorter). A null object leaves all but the length field
// zero; a null "Annotations" gives no annotation lengths. A buffer or name the heap cannot hold
// is NoMemory.
Conversion BuildDocBuffer(JNIEnv* env, jobject docBuffer, DOCBUFFER* record, DocBufferParts* parts);

// Takes the addresses of the returned record that are none of the builder's own buffers,
// whatever slot they come back in: the API lent them.
void TakeLentBuffers(const DOCBUFFER& record, const DocBufferParts& parts, LentBuffers* lent);

// For the calls that send content: they lend nothing, but a buffer address the archive left in
// the record all the same is its own and goes back. Does nothing unless the call was made.
void HandBackLentBuffers(const CallFrame& frame, const DOCBUFFER& record,
                         const DocBufferParts& parts);

// The results of a successful retrieval: a new ANNOTATIONS object with the annotation's lengths
// and codes (made first, so that nothing is written when it cannot be), "ulBuflen", the content
// by the location option the builder sent, whatever the archive left in the record (option 0:
// new arrays from the API's buffers, each handed back after its last copy; option 1: each
// builder buffer copied back into the caller's array it came from, never more than was
// allocated for it; any other: no content), and last "Annotations". A null object is skipped.
// Stops at a JNI failure, with the exception pending.
void PutDocBufferResults(JNIEnv* env, jobject docBuffer, const DOCBUFFER& record,
                         const DocBufferParts& parts, LentBuffers* lent);

// ---- shared with the overlay retrieval ----

// A new ANNOTATIONS object, made without its constructor, holding the annotation's lengths,
// return codes and host codes (its arrays and names null). Null with the exception pending when
// it cannot be made.
jobject NewAnnotations(JNIEnv* env, const ANNOTINFO& annotation, jclass* annotationsClass);

// Delivers one part the API lent: when `length` is not 0, `buffer` is not null and the length
// fits a Java array, a new array of its bytes goes into the object's byte-array field `name`
// and this use of the buffer is done (LentBuffers::Used). Otherwise the field is left as it was.
// Returns false with the exception pending when a JNI call failed, and false without one when
// the part could not be read (see NewByteArrayFromLent): the delivery stops there.
bool PutLentPart(JNIEnv* env, jobject object, jclass objectClass, const char* name,
                 ZamPtr buffer, uint32_t length, LentBuffers* lent);

// Whether a Java array can have `length` elements (at most 2^31 - 1).
bool FitsJavaArray(uint32_t length);

// A new byte array holding `length` bytes of the block the API lent at `buffer` (none from a
// null address), read once the array exists. Null with the exception pending when the JVM
// cannot make it; null without one for a length no Java array can have (see FitsJavaArray),
// which is then not delivered, and for a block that could not all be read (the code goes to
// `lent`, LentBuffers::ReadFailed).
jbyteArray NewByteArrayFromLent(JNIEnv* env, ZamPtr buffer, uint32_t length, LentBuffers* lent);

// Sets the object field `name` of signature `signature`. Returns false with the exception
// pending when the field cannot be found.
bool SetObjectFieldByName(JNIEnv* env, jobject object, jclass objectClass, const char* name,
                          const char* signature, jobject value);

constexpr char kAnnotationsClass[] = "com/torvane/quv/ANNOTATIONS";
constexpr char kAnnotationsSignature[] = "Lcom/torvane/quv/ANNOTATIONS;";

#endif  // QUVWJAPI_DOC_BUFFER_H
