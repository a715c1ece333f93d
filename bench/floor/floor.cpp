// The benchmarks' floor: the seven benchmarked calls of the bridge written with the least JNI each
// needs, for the inputs the benchmarks pass, so that the bridge has a lower bound to be measured
// against. Never part of the product.
//
// Each function does what the bridge's design requires and nothing more: every class, method ID
// and field ID it uses is looked up once in the call and dropped at its return; texts go in
// through String.getBytes() into a process-heap text and come out through new String(byte[]);
// the start and end log lines frame the call; every lent list and buffer goes back through
// ZamFreeResource once; local references in loops are deleted as they go. Inputs the benchmarks
// never pass (nulls, short arrays, failed calls, odd lengths) are not handled. A lookup that
// fails, or a getBytes() that throws, returns -1 at once with its exception pending, leaving
// whatever was taken so far.
#include <jni.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "process_heap.h"
#include "quvwapi.h"

namespace {

// Each of the seven bridge calls hands the first message to StoreLog before any other work and the
// second to WriteLog just before its normal return. An early return of -1 leaves a start line
// without an end line.
constexpr char kStartMessage[] = "Start of JNI API";
constexpr char kEndMessage[] = "End of JNI API";
// Two spellings of a class name are needed: FindClass takes the bare slash form, GetFieldID a
// descriptor with L in front and a semicolon behind, plus a leading bracket for an array. Swapping
// them makes the lookup fail with an exception.
constexpr char kString[] = "Ljava/lang/String;";
constexpr char kAnnotationsClass[] = "com/torvane/quv/ANNOTATIONS";
constexpr char kAnnotations[] = "Lcom/torvane/quv/ANNOTATIONS;";
constexpr char kOverlayClass[] = "com/torvane/quv/OVERLAYSTRG";
constexpr char kOverlays[] = "[Lcom/torvane/quv/OVERLAYSTRG;";

// All zero but the length field, as every record the bridge builds starts.
template <typename Record>
void Clear(Record* record) {
    // The size comes from the static type of the argument, so the pointer must have the record's
    // exact type. The length is stored after the memset, which would otherwise wipe it. The zeroes
    // matter later: text fields rely on them for their terminator, and pointers not set by the
    // caller go to the API as null.
    std::memset(record, 0, sizeof *record);
    record->ulLength = sizeof *record;
}

// The string's getBytes() as a zero-terminated text on the process heap; null when getBytes()
// threw (the JVM out of memory), its exception pending.
char* HeapText(JNIEnv* env, jstring string, jmethodID getBytes) {
    // The bytes are in the JVM's default charset, so their number can differ from the string's
    // length in characters: a one-character "é" in UTF-8 gives length 2 and a block of 3 bytes.
    jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(string, getBytes));
    // Has to come before the array is touched: after a throw there is no array, and JNI allows
    // hardly any call while an exception is pending.
    if (env->ExceptionCheck()) return nullptr;
    const jsize length = env->GetArrayLength(bytes);
    // The extra byte is for the terminator, which getBytes() does not supply. An empty string
    // gives length 0 and a block holding just that zero. The caller owns the block and gives it
    // back with ProcessHeapFree.
    char* text = static_cast<char*>(ProcessHeapAlloc(static_cast<std::size_t>(length) + 1));
    env->GetByteArrayRegion(bytes, 0, length, reinterpret_cast<jbyte*>(text));
    text[length] = '\0';
    env->DeleteLocalRef(bytes);
    return text;
}

// A String field's text into a zeroed record field of W bytes: at most W-1 bytes, up to the
// text's first zero byte. False when getBytes() threw.
template <std::size_t W>
bool GetTextField(JNIEnv* env, jobject object, jfieldID id, jmethodID getBytes, char (&field)[W]) {
    // The field must hold a string, since getBytes() is called on whatever is read here. The
    // object's class must be the one the field ID was looked up in.
    jstring string = static_cast<jstring>(env->GetObjectField(object, id));
    char* text = HeapText(env, string, getBytes);
    if (text == nullptr) return false;
    // The terminator is not copied; it is the byte the earlier Clear or memset left at zero. With
    // W = 8, a text of 12 bytes gives 7 copied bytes and a zero in the eighth, and a text of 3
    // bytes leaves five zeroes behind it.
    std::memcpy(field, text, strnlen(text, W - 1));
    ProcessHeapFree(text);
    env->DeleteLocalRef(string);
    return true;
}

// A record field of W bytes into a String field: up to its zero byte, or all W bytes.
template <std::size_t W>
void SetTextField(JNIEnv* env, jobject object, jfieldID id, const char (&field)[W],
                  jclass stringClass, jmethodID init) {
    // The bound W keeps the scan inside the field when the API filled it to the last byte: a full
    // 8-byte field without a zero gives length 8, while "AB" followed by zeroes gives 2. An empty
    // field becomes an empty string, not null.
    const jsize length = static_cast<jsize>(strnlen(field, W));
    jbyteArray bytes = env->NewByteArray(length);
    env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(field));
    // The String constructor decodes with the JVM's default charset, mirroring getBytes() on the
    // way in. NewStringUTF would not do here, because it expects modified UTF-8 and a terminated
    // text.
    jobject string = env->NewObject(stringClass, init, bytes);
    env->DeleteLocalRef(bytes);
    env->SetObjectField(object, id, string);
    // The object now refers to the string itself, so the local reference can go. Callers run this
    // several times for each list entry, and references kept here would pile up until the native
    // method returns.
    env->DeleteLocalRef(string);
}

// A 32-bit flag of a record: only its first byte counts.
jboolean Flag(uint32_t flag) { return (flag & 0xFF) != 0 ? JNI_TRUE : JNI_FALSE; }

// hFSession of the object the method is called on; false when its lookup failed.
bool GetSession(JNIEnv* env, jobject self, HZAMSESSION* session) {
    // The ID is looked up in the object's runtime class, and GetFieldID also finds inherited
    // fields, so hFSession may be declared in a superclass. ZamSessionConnect writes the same
    // field; the other calls read it through this function.
    jclass selfClass = env->GetObjectClass(self);
    jfieldID id = env->GetFieldID(selfClass, "hFSession", "I");
    // A null ID means that an exception is already pending, so the caller must return to Java
    // without further JNI work. The session is not written in that case.
    if (id == nullptr) return false;
    *session = env->GetIntField(self, id);
    env->DeleteLocalRef(selfClass);
    return true;
}

// The status record's ten fields into the status object, in the bridge's order.
bool PutStatus(JNIEnv* env, jobject object, const STATUSINFO& status, jclass stringClass,
               jmethodID init) {
    // All ten IDs are fetched before the first write, so a missing field leaves the status object
    // as it was. The callers run this right after the API call and whatever that call returned, so
    // Java also sees the codes of a failed call.
    jclass statusClass = env->GetObjectClass(object);
    jfieldID rc = env->GetFieldID(statusClass, "ulClientRC", "I");
    jfieldID reas1 = env->GetFieldID(statusClass, "ulClientReas1", "I");
    jfieldID reas2 = env->GetFieldID(statusClass, "ulClientReas2", "I");
    jfieldID count1 = env->GetFieldID(statusClass, "usCount1", "S");
    jfieldID retVals1 = env->GetFieldID(statusClass, "pRetVals1", "I");
    jfieldID count2 = env->GetFieldID(statusClass, "usCount2", "S");
    jfieldID retVals2 = env->GetFieldID(statusClass, "pRetVals2", "I");
    jfieldID hostRC = env->GetFieldID(statusClass, "HostRC", kString);
    jfieldID hostReas1 = env->GetFieldID(statusClass, "HostReas1", kString);
    jfieldID hostReas2 = env->GetFieldID(statusClass, "HostReas2", kString);
    if (rc == nullptr || reas1 == nullptr || reas2 == nullptr || count1 == nullptr ||
        retVals1 == nullptr || count2 == nullptr || retVals2 == nullptr || hostRC == nullptr ||
        hostReas1 == nullptr || hostReas2 == nullptr) {
        return false;
    }
    // The unsigned codes keep their bit pattern in the signed Java int: 0xFFFFFFFF arrives as -1.
    env->SetIntField(object, rc, static_cast<jint>(status.ulClientRC));
    env->SetIntField(object, reas1, static_cast<jint>(status.ulClientReas1));
    env->SetIntField(object, reas2, static_cast<jint>(status.ulClientReas2));
    // The count is cut to a Java short, so 40000 would arrive as -25536. Java code gets the count
    // back by masking with 0xFFFF.
    env->SetShortField(object, count1, static_cast<jshort>(status.usCount1));
    // The pointer is passed to Java as a plain number in an int field, which has room for its low
    // 32 bits. No ownership goes with it: whoever reads the number gets an address, not the data.
    env->SetIntField(object, retVals1, static_cast<jint>(reinterpret_cast<uintptr_t>(status.pRetVals1)));
    env->SetShortField(object, count2, static_cast<jshort>(status.usCount2));
    env->SetIntField(object, retVals2, static_cast<jint>(reinterpret_cast<uintptr_t>(status.pRetVals2)));
    SetTextField(env, object, hostRC, status.HostRC, stringClass, init);
    SetTextField(env, object, hostReas1, status.HostReas1, stringClass, init);
    SetTextField(env, object, hostReas2, status.HostReas2, stringClass, init);
    env->DeleteLocalRef(statusClass);
    return true;
}

// A lent buffer of `length` bytes as a new array in the object's byte-array field `name`, and the
// buffer handed back. Nothing when the API lent none. False when the field lookup failed.
bool PutLentBuffer(JNIEnv* env, HZAMSESSION session, jobject object, jclass objectClass,
                   const char* name, void* buffer, uint32_t length, STATUSINFO* release) {
    // Counts as success and leaves the Java field as it was, so that callers can chain several
    // buffers with || and a missing annotation does not stop the chain.
    if (length == 0 || buffer == nullptr) return true;
    const jsize n = static_cast<jsize>(length);
    // The array has exactly the lent length, so Java can take the size from the array as well as
    // from the separate length field.
    jbyteArray bytes = env->NewByteArray(n);
    env->SetByteArrayRegion(bytes, 0, n, static_cast<const jbyte*>(buffer));
    // The buffer may go back only after its bytes are in the Java array. Doing it ahead of the
    // field lookup means that a failed lookup does not leave this buffer lent. The release reports
    // into its own record, so the status of the retrieval stays untouched.
    ZamFreeResource(session, buffer, release);
    // Looked up by name on each call, because the same code serves three fields of two classes:
    // pBuffer or pDocument of the document object, and pIdxBuffer and pObjBuffer of the
    // annotation.
    jfieldID id = env->GetFieldID(objectClass, name, "[B");
    if (id == nullptr) return false;
    env->SetObjectField(object, id, bytes);
    env->DeleteLocalRef(bytes);
    return true;
}

// A new ANNOTATIONS object (no constructor run, as the bridge makes it) with the annotation's
// lengths, return codes and host codes; null when a lookup failed.
jobject NewAnnotations(JNIEnv* env, jclass notesClass, jfieldID idxLength, jfieldID objLength,
                       const ANNOTINFO& notes, jclass stringClass, jmethodID init) {
    // The two length IDs come in as parameters because ZamGetDocument already needs them to read
    // the caller's object. The buffer fields are not looked up here; the callers fill them
    // afterwards through PutLentBuffer.
    jfieldID idxRC = env->GetFieldID(notesClass, "ulIdxRC", "I");
    jfieldID idxHostRC = env->GetFieldID(notesClass, "IdxHostRC", kString);
    jfieldID idxHostReas1 = env->GetFieldID(notesClass, "IdxHostReas1", kString);
    jfieldID idxHostReas2 = env->GetFieldID(notesClass, "IdxHostReas2", kString);
    jfieldID objRC = env->GetFieldID(notesClass, "ulObjRC", "I");
    jfieldID objHostRC = env->GetFieldID(notesClass, "ObjHostRC", kString);
    jfieldID objHostReas1 = env->GetFieldID(notesClass, "ObjHostReas1", kString);
    jfieldID objHostReas2 = env->GetFieldID(notesClass, "ObjHostReas2", kString);
    if (idxRC == nullptr || idxHostRC == nullptr || idxHostReas1 == nullptr ||
        idxHostReas2 == nullptr || objRC == nullptr || objHostRC == nullptr ||
        objHostReas1 == nullptr || objHostReas2 == nullptr) {
        return nullptr;
    }
    // AllocObject runs neither a constructor nor field initialisers, so every field starts as zero
    // or null. A buffer field that PutLentBuffer skips therefore stays null. The returned local
    // reference belongs to the caller, who deletes it once the object is attached.
    jobject object = env->AllocObject(notesClass);
    env->SetIntField(object, idxLength, static_cast<jint>(notes.ulIdxLength));
    env->SetIntField(object, idxRC, static_cast<jint>(notes.ulIdxRC));
    SetTextField(env, object, idxHostRC, notes.IdxHostRC, stringClass, init);
    SetTextField(env, object, idxHostReas1, notes.IdxHostReas1, stringClass, init);
    SetTextField(env, object, idxHostReas2, notes.IdxHostReas2, stringClass, init);
    env->SetIntField(object, objLength, static_cast<jint>(notes.ulObjLength));
    env->SetIntField(object, objRC, static_cast<jint>(notes.ulObjRC));
    SetTextField(env, object, objHostRC, notes.ObjHostRC, stringClass, init);
    SetTextField(env, object, objHostReas1, notes.ObjHostReas1, stringClass, init);
    SetTextField(env, object, objHostReas2, notes.ObjHostReas2, stringClass, init);
    return object;
}

// The copy buffers of Floor.copy: mapped apart from the C allocator, so that they never count in
// nativeHeapInUse.
unsigned char* gCopyFrom = nullptr;
// Both pointers and the size change together in Floor.copy: either both mappings exist with the
// same size, or both pointers are null and the size is 0.
unsigned char* gCopyTo = nullptr;
// The size of each mapping, not of the last copy. It decides whether a request fits and is the
// length munmap needs; 0 means that nothing is mapped.
std::size_t gCopySize = 0;

}  // namespace

// 1. The frame alone: a release of address 0 and the status.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamFreeResource(
    JNIEnv* env, jobject self, jint address, jobject statusObject) {
    // The log entries carry the name of the quvjapi method, not of the Floor function. The other
    // six calls do the same.
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamFreeResource";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    // The record must be cleared before the API sees it, since its length field is set here and
    // PutStatus later copies all ten values, including those the API may not have written.
    Clear(&status);
    HZAMSESSION session = 0;
    if (!GetSession(env, self, &session)) return -1;
    // The step through uint32_t prevents sign extension where pointers are wider than an int: the
    // jint -4096 becomes 0xFFFFF000, not an address with all upper bits set. Address 0 becomes a
    // null pointer.
    void* resource = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(address)));
    const jint result = ZamFreeResource(session, resource, &status);

    // Only the status texts need the String class in this call, so the lookup waits until the API
    // has returned. The calls that take texts need the class earlier, for getBytes().
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;
    WriteLog(&status, name, kEndMessage);
    return result;
}

// 2. A folder search by one index value (the four texts null) and its lent list written back.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamFindFolders(
    JNIEnv* env, jobject self, jint value, jobject criterion, jstring, jstring, jstring, jstring,
    jshort number, jobject, jobject statusObject, jobjectArray folders) {
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamFindFolders";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    Clear(&status);
    HZAMSESSION session = 0;
    if (!GetSession(env, self, &session)) return -1;

    // The class reference is used on both sides of the API call: getBytes() for the texts going
    // in, the constructor for the texts coming out. The constructor's ID is fetched only after the
    // call.
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
    if (getBytes == nullptr) return -1;
    INDEXVALUE indexValue;
    Clear(&indexValue);
    jclass criterionClass = env->GetObjectClass(criterion);
    jfieldID indexIdField = env->GetFieldID(criterionClass, "IndexID", kString);
    jfieldID valueField = env->GetFieldID(criterionClass, "szIndexValue", kString);
    if (indexIdField == nullptr || valueField == nullptr) return -1;
    // The || stops at the first failure, so the second text is not converted while the first one's
    // exception is pending. Overlong values are cut to the record field, as GetTextField does.
    if (!GetTextField(env, criterion, indexIdField, getBytes, indexValue.IndexID) ||
        !GetTextField(env, criterion, valueField, getBytes, indexValue.szIndexValue)) {
        return -1;
    }
    env->DeleteLocalRef(criterionClass);

    // The unnamed parameters in the signature exist only so that it matches the Java declaration;
    // null goes to the API in their place, whatever Java passed. The cast of the short keeps its
    // bits, so -1 reaches the API as 65535.
    const jint result = ZamFindFolders(session, value, &indexValue, nullptr, nullptr, nullptr,
                                       nullptr, static_cast<uint16_t>(number), nullptr, &status);

    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    // Has to run before the list is released, because the release writes into the same record. The
    // Java object thus keeps the search's own codes, count and list address, and that address is
    // no longer valid once this method has given the list back.
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;

    const FOLDERINFO* list = static_cast<const FOLDERINFO*>(status.pRetVals1);
    const jsize count = status.usCount1;
    // Pointer and count alone decide, not the result: a call that reports an error but still lends
    // a list gets it copied and returned.
    if (list != nullptr && count != 0) {
        const jsize length = env->GetArrayLength(folders);
        // The smaller of the two counts limits the loop. With 5 folders and an array of 3, three
        // are written and two dropped; with an array of 10, five are written and the last five
        // elements stay as they were.
        const jsize n = length < count ? length : count;
        // Element 0 is read next to find the class, which would throw on an empty array.
        if (n > 0) {
            jobject folder = env->GetObjectArrayElement(folders, 0);
            // The IDs from the first element's class serve all elements, so the array must be
            // filled with objects of that class or its subclasses.
            jclass folderClass = env->GetObjectClass(folder);
            jfieldID folderId = env->GetFieldID(folderClass, "FolderID", kString);
            jfieldID folderToken = env->GetFieldID(folderClass, "FolderToken", kString);
            jfieldID codePage = env->GetFieldID(folderClass, "usCodePage", "S");
            jfieldID createDate = env->GetFieldID(folderClass, "dCreateDate", kString);
            jfieldID emptyFolder = env->GetFieldID(folderClass, "fEmptyFolder", "Z");
            jfieldID folderDesc = env->GetFieldID(folderClass, "szFolderDesc", kString);
            jfieldID folderType = env->GetFieldID(folderClass, "usFolderType", "S");
            jfieldID folderSec = env->GetFieldID(folderClass, "szFolderSec", kString);
            jfieldID userData = env->GetFieldID(folderClass, "szUserData", kString);
            jfieldID timeChanged = env->GetFieldID(folderClass, "tsTimeChanged", kString);
            if (folderId == nullptr || folderToken == nullptr || codePage == nullptr ||
                createDate == nullptr || emptyFolder == nullptr || folderDesc == nullptr ||
                folderType == nullptr || folderSec == nullptr || userData == nullptr ||
                timeChanged == nullptr) {
                return -1;
            }
            for (jsize i = 0; i < n; ++i) {
                // Element 0 was already fetched for the class lookup; the loop's first round uses
                // that reference and then deletes it.
                if (i > 0) folder = env->GetObjectArrayElement(folders, i);
                const FOLDERINFO& entry = list[i];
                SetTextField(env, folder, folderId, entry.FolderID, stringClass, init);
                SetTextField(env, folder, folderToken, entry.FolderToken, stringClass, init);
                env->SetShortField(folder, codePage, static_cast<jshort>(entry.usCodePage));
                SetTextField(env, folder, createDate, entry.dCreateDate, stringClass, init);
                // Flag looks at the low eight bits only: 0x00000001 gives true, 0x00000100 gives
                // false.
                env->SetBooleanField(folder, emptyFolder, Flag(entry.fEmptyFolder));
                SetTextField(env, folder, folderDesc, entry.szFolderDesc, stringClass, init);
                env->SetShortField(folder, folderType, static_cast<jshort>(entry.usFolderType));
                SetTextField(env, folder, folderSec, entry.szFolderSec, stringClass, init);
                SetTextField(env, folder, userData, entry.szUserData, stringClass, init);
                SetTextField(env, folder, timeChanged, entry.tsTimeChanged, stringClass, init);
                // JNI promises room for just 16 local references unless more are requested, and a
                // list can be far longer, so each round has to give back what it took.
                env->DeleteLocalRef(folder);
            }
            env->DeleteLocalRef(folderClass);
        }
        // Back with the call's own record, so that the end line shows the release's status.
        ZamFreeResource(session, status.pRetVals1, &status);
    }
    // The log is written last, and on the path without a list it still shows the search's own
    // status.
    WriteLog(&status, name, kEndMessage);
    return result;
}

// 3. A folder's documents (the two texts null) and their lent list written back.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamFindDocumentsAll(
    JNIEnv* env, jobject self, jobject folderKey, jstring, jstring, jint value, jshort number,
    jobject, jobject statusObject, jobjectArray documents) {
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamFindDocumentsAll";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    Clear(&status);
    HZAMSESSION session = 0;
    if (!GetSession(env, self, &session)) return -1;

    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
    if (getBytes == nullptr) return -1;
    FOLDERKEY key;
    // Also provides the terminators for the two key texts, which GetTextField copies without one.
    Clear(&key);
    jclass keyClass = env->GetObjectClass(folderKey);
    jfieldID keyId = env->GetFieldID(keyClass, "FolderID", kString);
    jfieldID keyToken = env->GetFieldID(keyClass, "FolderToken", kString);
    if (keyId == nullptr || keyToken == nullptr) return -1;
    if (!GetTextField(env, folderKey, keyId, getBytes, key.FolderID) ||
        !GetTextField(env, folderKey, keyToken, getBytes, key.FolderToken)) {
        return -1;
    }
    env->DeleteLocalRef(keyClass);

    // The key lives on this function's stack and is lent to the API for the duration of the call.
    // The two nulls after it stand for the unnamed text parameters, the last null for the unnamed
    // object.
    const jint result = ZamFindDocumentsAll(session, &key, nullptr, nullptr, value,
                                            static_cast<uint16_t>(number), nullptr, &status);

    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    // As in ZamFindFolders, the status goes to Java before the release further down overwrites the
    // record.
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;

    const DOCUMENTINFO* list = static_cast<const DOCUMENTINFO*>(status.pRetVals1);
    const jsize count = status.usCount1;
    if (list != nullptr && count != 0) {
        const jsize length = env->GetArrayLength(documents);
        // Same limit as for folders: surplus documents are dropped and surplus array elements are
        // left alone. The elements must already exist, because the loop fills objects and creates
        // none.
        const jsize n = length < count ? length : count;
        if (n > 0) {
            jobject document = env->GetObjectArrayElement(documents, 0);
            // One class lookup and one set of IDs cover the whole array, which keeps the cost per
            // document to the field writes alone.
            jclass documentClass = env->GetObjectClass(document);
            jfieldID docid = env->GetFieldID(documentClass, "docid", kString);
            jfieldID version = env->GetFieldID(documentClass, "usVersion", "S");
            jfieldID docName = env->GetFieldID(documentClass, "szDocName", kString);
            jfieldID collName = env->GetFieldID(documentClass, "szCollName", kString);
            jfieldID docClass = env->GetFieldID(documentClass, "usDocClass", "S");
            jfieldID receiveDate = env->GetFieldID(documentClass, "ReceiveDate", kString);
            jfieldID userStatus = env->GetFieldID(documentClass, "UserStatus", kString);
            jfieldID codePage = env->GetFieldID(documentClass, "usCodePage", "S");
            jfieldID origKept = env->GetFieldID(documentClass, "fOrigKept", "Z");
            jfieldID docStatus = env->GetFieldID(documentClass, "fDocStatus", "Z");
            jfieldID userDate = env->GetFieldID(documentClass, "UserDate", kString);
            jfieldID numPages = env->GetFieldID(documentClass, "usNumPages", "S");
            jfieldID fileDate = env->GetFieldID(documentClass, "FileDate", kString);
            jfieldID docDesc = env->GetFieldID(documentClass, "szDocDesc", kString);
            jfieldID versions = env->GetFieldID(documentClass, "usVersions", "S");
            jfieldID tabCode = env->GetFieldID(documentClass, "usTabCode", "S");
            jfieldID formCode = env->GetFieldID(documentClass, "usFormCode", "S");
            jfieldID formNumber = env->GetFieldID(documentClass, "FormNumber", kString);
            jfieldID userData = env->GetFieldID(documentClass, "szUserData", kString);
            jfieldID storeSite = env->GetFieldID(documentClass, "szStoreSite", kString);
            jfieldID secClass = env->GetFieldID(documentClass, "szSecClass", kString);
            jfieldID timeChanged = env->GetFieldID(documentClass, "tsTimeChanged", kString);
            if (docid == nullptr || version == nullptr || docName == nullptr ||
                collName == nullptr || docClass == nullptr || receiveDate == nullptr ||
                userStatus == nullptr || codePage == nullptr || origKept == nullptr ||
                docStatus == nullptr || userDate == nullptr || numPages == nullptr ||
                fileDate == nullptr || docDesc == nullptr || versions == nullptr ||
                tabCode == nullptr || formCode == nullptr || formNumber == nullptr ||
                userData == nullptr || storeSite == nullptr || secClass == nullptr ||
                timeChanged == nullptr) {
                return -1;
            }
            for (jsize i = 0; i < n; ++i) {
                if (i > 0) document = env->GetObjectArrayElement(documents, i);
                const DOCUMENTINFO& entry = list[i];
                // The field writes follow the order of the lookups above. Text fields create and
                // delete two local references each inside SetTextField; numbers and flags need
                // none.
                SetTextField(env, document, docid, entry.docid, stringClass, init);
                env->SetShortField(document, version, static_cast<jshort>(entry.usVersion));
                SetTextField(env, document, docName, entry.szDocName, stringClass, init);
                SetTextField(env, document, collName, entry.szCollName, stringClass, init);
                env->SetShortField(document, docClass, static_cast<jshort>(entry.usDocClass));
                SetTextField(env, document, receiveDate, entry.ReceiveDate, stringClass, init);
                SetTextField(env, document, userStatus, entry.UserStatus, stringClass, init);
                env->SetShortField(document, codePage, static_cast<jshort>(entry.usCodePage));
                env->SetBooleanField(document, origKept, Flag(entry.fOrigKept));
                env->SetBooleanField(document, docStatus, Flag(entry.fDocStatus));
                SetTextField(env, document, userDate, entry.UserDate, stringClass, init);
                env->SetShortField(document, numPages, static_cast<jshort>(entry.usNumPages));
                SetTextField(env, document, fileDate, entry.FileDate, stringClass, init);
                SetTextField(env, document, docDesc, entry.szDocDesc, stringClass, init);
                env->SetShortField(document, versions, static_cast<jshort>(entry.usVersions));
                env->SetShortField(document, tabCode, static_cast<jshort>(entry.usTabCode));
                env->SetShortField(document, formCode, static_cast<jshort>(entry.usFormCode));
                SetTextField(env, document, formNumber, entry.FormNumber, stringClass, init);
                SetTextField(env, document, userData, entry.szUserData, stringClass, init);
                SetTextField(env, document, storeSite, entry.szStoreSite, stringClass, init);
                SetTextField(env, document, secClass, entry.szSecClass, stringClass, init);
                SetTextField(env, document, timeChanged, entry.tsTimeChanged, stringClass, init);
                env->DeleteLocalRef(document);
            }
            env->DeleteLocalRef(documentClass);
        }
        // Stands outside the test of n, so the list goes back even when the Java array is empty
        // and nothing was copied. The list pointer must not be used after this.
        ZamFreeResource(session, status.pRetVals1, &status);
    }
    WriteLog(&status, name, kEndMessage);
    return result;
}

// 4. A document retrieval (texts 2 and 3 null), its annotation's lengths zero: under location
// option 0 the lent document arrives as a new array and goes back; under option 1 the caller's
// array goes to the API through a process-heap buffer and comes back filled.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamGetDocument(
    JNIEnv* env, jobject self, jstring s1, jshort number, jstring, jstring, jint value1,
    jint value2, jint value3, jint value4, jobject docBuffer, jobject, jobject statusObject) {
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamGetDocument";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    Clear(&status);
    HZAMSESSION session = 0;
    if (!GetSession(env, self, &session)) return -1;

    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
    if (getBytes == nullptr) return -1;
    // Held on the process heap until the API has returned and freed right after it, before the
    // status is written.
    char* text1 = HeapText(env, s1, getBytes);
    if (text1 == nullptr) return -1;

    DOCBUFFER record;
    // The clearing leaves pBuffer and both annotation buffers null. Unless the caller-buffer
    // branch below sets pBuffer, the API gets null there.
    Clear(&record);
    jclass docClass = env->GetObjectClass(docBuffer);
    jfieldID annotationsField = env->GetFieldID(docClass, "Annotations", kAnnotations);
    jfieldID locOpts = env->GetFieldID(docClass, "LocOpts", "I");
    jfieldID buflen = env->GetFieldID(docClass, "ulBuflen", "I");
    if (annotationsField == nullptr || locOpts == nullptr || buflen == nullptr) return -1;
    // The caller's annotation object is read for its two lengths only. It is never written; on
    // success a new object takes its place in the field.
    jobject callerNotes = env->GetObjectField(docBuffer, annotationsField);
    record.LocOpts = env->GetIntField(docBuffer, locOpts);
    record.ulBuflen = static_cast<uint32_t>(env->GetIntField(docBuffer, buflen));
    // The field's class: its IDs read the caller's object and fill the new one.
    jclass notesClass = env->FindClass(kAnnotationsClass);
    if (notesClass == nullptr) return -1;
    jfieldID idxLength = env->GetFieldID(notesClass, "ulIdxLength", "I");
    jfieldID objLength = env->GetFieldID(notesClass, "ulObjLength", "I");
    if (idxLength == nullptr || objLength == nullptr) return -1;
    record.Annotations.ulIdxLength = static_cast<uint32_t>(env->GetIntField(callerNotes, idxLength));
    record.Annotations.ulObjLength = static_cast<uint32_t>(env->GetIntField(callerNotes, objLength));
    env->DeleteLocalRef(callerNotes);

    // Declared outside the branch because the copy back and the free after the API call need them.
    // Under other options they keep null and 0.
    jbyteArray callerBuffer = nullptr;
    unsigned char* buffer = nullptr;
    jsize copied = 0;
    if (record.LocOpts == ZAM_LOC_CALLER_BUFFERS) {
        jfieldID bufferField = env->GetFieldID(docClass, "pBuffer", "[B");
        if (bufferField == nullptr) return -1;
        callerBuffer = static_cast<jbyteArray>(env->GetObjectField(docBuffer, bufferField));
        // Sized by the caller's ulBuflen and not by the Java array, since ulBuflen is the capacity
        // the API is told.
        buffer = static_cast<unsigned char*>(ProcessHeapAlloc(record.ulBuflen));
        const jsize held = env->GetArrayLength(callerBuffer);
        // Compared as unsigned, then kept for the copy back. With an array of 4096 bytes and
        // ulBuflen 65536, copied is 4096 and the next step zeroes the remaining 61440 bytes; with
        // the two sizes exchanged, copied is again 4096 and nothing is left to zero.
        copied = static_cast<uint32_t>(held) < record.ulBuflen ? held : static_cast<jsize>(record.ulBuflen);
        env->GetByteArrayRegion(callerBuffer, 0, copied, reinterpret_cast<jbyte*>(buffer));
        std::memset(buffer + copied, 0, record.ulBuflen - static_cast<uint32_t>(copied));
        record.pBuffer = buffer;
    }

    const jint result = ZamGetDocument(session, text1, static_cast<uint16_t>(number), nullptr,
                                       nullptr, value1, value2, value3, value4, &record, nullptr,
                                       &status);
    ProcessHeapFree(text1);

    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;

    // After a failed retrieval the document object stays as the caller passed it; only the status
    // object has changed.
    if (result == 0) {
        // The API may have changed the length in the record, so the value is taken from there
        // after the call and not from what was read before it.
        env->SetIntField(docBuffer, buflen, static_cast<jint>(record.ulBuflen));
        jobject notes = NewAnnotations(env, notesClass, idxLength, objLength, record.Annotations,
                                       stringClass, init);
        if (notes == nullptr) return -1;
        if (record.LocOpts == ZAM_LOC_API_BUFFERS) {
            // A separate record for the releases keeps the retrieval's status intact for the end
            // log, unlike the two list calls, which reuse their own record.
            STATUSINFO release;
            Clear(&release);
            const ANNOTINFO& lent = record.Annotations;
            // Three lent buffers in turn: the document into the document object, then index and
            // object data into the new annotation. The || stops at the first failed lookup, whose
            // exception must not be followed by more JNI calls.
            if (!PutLentBuffer(env, session, docBuffer, docClass, "pBuffer", record.pBuffer,
                               record.ulBuflen, &release) ||
                !PutLentBuffer(env, session, notes, notesClass, "pIdxBuffer", lent.pIdxBuffer,
                               lent.ulIdxLength, &release) ||
                !PutLentBuffer(env, session, notes, notesClass, "pObjBuffer", lent.pObjBuffer,
                               lent.ulObjLength, &release)) {
                return -1;
            }
        } else if (record.LocOpts == ZAM_LOC_CALLER_BUFFERS) {
            // Writes back the length computed before the call, which is never larger than the
            // array, even if the API raised ulBuflen in the record. The target is the caller's own
            // array, so the pBuffer field needs no new value.
            env->SetByteArrayRegion(callerBuffer, 0, copied, reinterpret_cast<jbyte*>(buffer));
        }
        // Attached only when complete, so Java does not find a half-filled annotation in the
        // document object after an early return.
        env->SetObjectField(docBuffer, annotationsField, notes);
        env->DeleteLocalRef(notes);
    }
    // Reached on every normal path; buffer is still null here unless the caller-buffer option was
    // chosen, so ProcessHeapFree has to accept null.
    ProcessHeapFree(buffer);
    WriteLog(&status, name, kEndMessage);
    return result;
}

// 5. A retrieval with overlays (texts 2 and 3 null): the lent document, the annotation and every
// lent overlay arrive in new arrays and objects, each buffer handed back right after its copy.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamGetDocAndOverlays(
    JNIEnv* env, jobject self, jstring s1, jshort number, jstring, jstring, jint value1,
    jint value2, jobject docOverlays, jobject, jobject statusObject) {
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamGetDocAndOverlays";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    Clear(&status);
    HZAMSESSION session = 0;
    if (!GetSession(env, self, &session)) return -1;

    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
    if (getBytes == nullptr) return -1;
    char* text1 = HeapText(env, s1, getBytes);
    if (text1 == nullptr) return -1;
    DOCOVERLAYS record;
    // Clears the whole overlay table along with the head of the record. Nothing is read from the
    // Java object: all that the API learns about the request is in the other arguments.
    Clear(&record);

    const jint result = ZamGetDocAndOverlays(session, text1, static_cast<uint16_t>(number),
                                             nullptr, nullptr, value1, value2, &record, nullptr,
                                             &status);
    ProcessHeapFree(text1);

    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;

    if (result == 0) {
        // Shared by every release in this function, so that the status of the retrieval survives
        // for the end log.
        STATUSINFO release;
        Clear(&release);
        jclass docClass = env->GetObjectClass(docOverlays);
        jfieldID docLength = env->GetFieldID(docClass, "ulDoclength", "I");
        if (docLength == nullptr) return -1;
        env->SetIntField(docOverlays, docLength, static_cast<jint>(record.ulDoclength));
        // The document is copied and returned before anything is built for the annotation or
        // overlays, so this buffer is not held longer than its own copy takes.
        if (!PutLentBuffer(env, session, docOverlays, docClass, "pDocument", record.pDocument,
                           record.ulDoclength, &release)) {
            return -1;
        }

        // No annotation object is passed in whose class could be asked, so the class is found by
        // name.
        jclass notesClass = env->FindClass(kAnnotationsClass);
        if (notesClass == nullptr) return -1;
        jfieldID idxLength = env->GetFieldID(notesClass, "ulIdxLength", "I");
        jfieldID objLength = env->GetFieldID(notesClass, "ulObjLength", "I");
        if (idxLength == nullptr || objLength == nullptr) return -1;
        jobject notes = NewAnnotations(env, notesClass, idxLength, objLength, record.Annotations,
                                       stringClass, init);
        if (notes == nullptr) return -1;
        const ANNOTINFO& lent = record.Annotations;
        // Index data first, then object data; a part with length 0 or no buffer leaves its field
        // null in the fresh annotation object.
        if (!PutLentBuffer(env, session, notes, notesClass, "pIdxBuffer", lent.pIdxBuffer,
                           lent.ulIdxLength, &release) ||
            !PutLentBuffer(env, session, notes, notesClass, "pObjBuffer", lent.pObjBuffer,
                           lent.ulObjLength, &release)) {
            return -1;
        }
        jfieldID annotationsField = env->GetFieldID(docClass, "Annotations", kAnnotations);
        if (annotationsField == nullptr) return -1;
        env->SetObjectField(docOverlays, annotationsField, notes);
        env->DeleteLocalRef(notes);

        // The table holds 100 entries; the count delivers at most those.
        const uint32_t count = record.ulNumOverlays < ZAM_MAX_OVERLAYS
                                   ? record.ulNumOverlays
                                   : static_cast<uint32_t>(ZAM_MAX_OVERLAYS);
        jfieldID numOverlays = env->GetFieldID(docClass, "ulNumOverlays", "I");
        if (numOverlays == nullptr) return -1;
        // Java gets the limited count, so the number always agrees with the length of the overlay
        // array created below.
        env->SetIntField(docOverlays, numOverlays, static_cast<jint>(count));
        // Without overlays the aOverlays field keeps whatever the caller had in it, so Java code
        // has to go by ulNumOverlays.
        if (count != 0) {
            jclass overlayClass = env->FindClass(kOverlayClass);
            if (overlayClass == nullptr) return -1;
            jfieldID overLen = env->GetFieldID(overlayClass, "ulOverLen", "I");
            jfieldID overBuf = env->GetFieldID(overlayClass, "pOverBuf", "[B");
            jfieldID hostRC = env->GetFieldID(overlayClass, "HostRC", kString);
            jfieldID hostReas1 = env->GetFieldID(overlayClass, "HostReas1", kString);
            jfieldID hostReas2 = env->GetFieldID(overlayClass, "HostReas2", kString);
            if (overLen == nullptr || overBuf == nullptr || hostRC == nullptr ||
                hostReas1 == nullptr || hostReas2 == nullptr) {
                return -1;
            }
            jobjectArray overlays =
                env->NewObjectArray(static_cast<jsize>(count), overlayClass, nullptr);
            for (jsize i = 0; i < static_cast<jsize>(count); ++i) {
                const OVERLAYENTRY& entry = record.Overlays[i];
                jobject overlay = env->AllocObject(overlayClass);
                // The array refers to the same object, so the fields set after this are visible
                // through it. The local reference is still needed for those writes and is deleted
                // at the end of the round.
                env->SetObjectArrayElement(overlays, i, overlay);
                env->SetIntField(overlay, overLen, static_cast<jint>(entry.ulOverLen));
                const jsize length = static_cast<jsize>(entry.ulOverLen);
                // No test for zero as in PutLentBuffer: each overlay gets a new array, which is
                // empty for length 0.
                jbyteArray bytes = env->NewByteArray(length);
                env->SetByteArrayRegion(bytes, 0, length, static_cast<const jbyte*>(entry.pOverBuf));
                // Only after the copy above, since the entry's bytes belong to the API from here
                // on. The host codes read below lie in the record itself and remain valid.
                ZamFreeResource(session, entry.pOverBuf, &release);
                env->SetObjectField(overlay, overBuf, bytes);
                env->DeleteLocalRef(bytes);
                SetTextField(env, overlay, hostRC, entry.HostRC, stringClass, init);
                SetTextField(env, overlay, hostReas1, entry.HostReas1, stringClass, init);
                SetTextField(env, overlay, hostReas2, entry.HostReas2, stringClass, init);
                env->DeleteLocalRef(overlay);
            }
            // The array is attached after all its elements are filled, and the field is looked up
            // only when there is something to store.
            jfieldID overlaysField = env->GetFieldID(docClass, "aOverlays", kOverlays);
            if (overlaysField == nullptr) return -1;
            env->SetObjectField(docOverlays, overlaysField, overlays);
        }
    }
    WriteLog(&status, name, kEndMessage);
    return result;
}

// 6. A connect with eight texts and the connection parameters; the new handle into hFSession.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamSessionConnect(
    JNIEnv* env, jobject self, jstring s1, jstring s2, jstring s3, jstring s4, jstring s5,
    jstring s6, jstring s7, jstring s8, jobject parmsObject, jobject statusObject) {
    // Unlike the other six calls, no session is read from the object: the handle does not exist
    // until the connect succeeds.
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamSessionConnect";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    Clear(&status);

    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
    if (getBytes == nullptr) return -1;
    // Each text is checked before the next is converted, because a pending exception forbids the
    // next getBytes() call. All eight stay allocated until the connect has returned.
    char* text1 = HeapText(env, s1, getBytes);
    if (text1 == nullptr) return -1;
    char* text2 = HeapText(env, s2, getBytes);
    if (text2 == nullptr) return -1;
    char* text3 = HeapText(env, s3, getBytes);
    if (text3 == nullptr) return -1;
    char* text4 = HeapText(env, s4, getBytes);
    if (text4 == nullptr) return -1;
    char* text5 = HeapText(env, s5, getBytes);
    if (text5 == nullptr) return -1;
    char* text6 = HeapText(env, s6, getBytes);
    if (text6 == nullptr) return -1;
    char* text7 = HeapText(env, s7, getBytes);
    if (text7 == nullptr) return -1;
    char* text8 = HeapText(env, s8, getBytes);
    if (text8 == nullptr) return -1;

    CONNECTPARMS parms;
    Clear(&parms);
    jclass parmsClass = env->GetObjectClass(parmsObject);
    jfieldID zamProtocol = env->GetFieldID(parmsClass, "ZamProtocol", "I");
    jfieldID obriProtocol = env->GetFieldID(parmsClass, "ObriProtocol", "I");
    jfieldID zamPort = env->GetFieldID(parmsClass, "usZamIpPort", "S");
    jfieldID obriPort = env->GetFieldID(parmsClass, "usObriIpPort", "S");
    jfieldID zamIP = env->GetFieldID(parmsClass, "szZamIP", kString);
    jfieldID obriIP = env->GetFieldID(parmsClass, "szObriIP", kString);
    if (zamProtocol == nullptr || obriProtocol == nullptr || zamPort == nullptr ||
        obriPort == nullptr || zamIP == nullptr || obriIP == nullptr) {
        return -1;
    }
    parms.ZamProtocol = env->GetIntField(parmsObject, zamProtocol);
    parms.ObriProtocol = env->GetIntField(parmsObject, obriProtocol);
    // Java has no unsigned short, so a port above 32767 is stored as a negative number: 50000 is
    // held as -15536, and the cast turns it back into 50000.
    parms.usZamIpPort = static_cast<uint16_t>(env->GetShortField(parmsObject, zamPort));
    parms.usObriIpPort = static_cast<uint16_t>(env->GetShortField(parmsObject, obriPort));
    // The two addresses are copied into fixed fields of the record, so unlike the eight texts they
    // need no free after the call.
    if (!GetTextField(env, parmsObject, zamIP, getBytes, parms.szZamIP) ||
        !GetTextField(env, parmsObject, obriIP, getBytes, parms.szObriIP)) {
        return -1;
    }
    env->DeleteLocalRef(parmsClass);

    const jint result = ZamSessionConnect(text1, text2, text3, text4, text5, text6, text7, text8,
                                          &parms, &status);
    // Freed before the status is written, so that a failed lookup further down does not leave the
    // texts allocated.
    ProcessHeapFree(text1);
    ProcessHeapFree(text2);
    ProcessHeapFree(text3);
    ProcessHeapFree(text4);
    ProcessHeapFree(text5);
    ProcessHeapFree(text6);
    ProcessHeapFree(text7);
    ProcessHeapFree(text8);

    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;
    // A failed connect leaves hFSession alone, so the object keeps the handle it had before.
    if (result == 0) {
        jclass selfClass = env->GetObjectClass(self);
        jfieldID session = env->GetFieldID(selfClass, "hFSession", "I");
        if (session == nullptr) return -1;
        // The connect returns the handle in the pointer-typed pRetVals1, as a number and not as
        // memory to be read or released. It is stored as an int because GetSession reads the field
        // with the "I" signature.
        env->SetIntField(self, session, static_cast<jint>(reinterpret_cast<uintptr_t>(status.pRetVals1)));
        env->DeleteLocalRef(selfClass);
    }
    WriteLog(&status, name, kEndMessage);
    return result;
}

// 7. A folder's attributes redefined: the folder key, a list of `count` entries (the array's
// first elements, the rest zero) and a text go in, only the status comes back. The entries'
// class and field IDs are looked up once, at the first entry.
extern "C" JNIEXPORT jint JNICALL Java_com_torvane_quv_bench_Floor_ZamRedefineFolderAttrs(
    JNIEnv* env, jobject self, jobject folderKey, jshort count, jobjectArray attrs, jstring s1,
    jobject, jobject statusObject) {
    const char* const name = "Java_com_torvane_quv_quvjapi_ZamRedefineFolderAttrs";
    StoreLog(0, name, kStartMessage);
    STATUSINFO status;
    Clear(&status);
    HZAMSESSION session = 0;
    if (!GetSession(env, self, &session)) return -1;

    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return -1;
    jmethodID getBytes = env->GetMethodID(stringClass, "getBytes", "()[B");
    if (getBytes == nullptr) return -1;
    FOLDERKEY key;
    Clear(&key);
    jclass keyClass = env->GetObjectClass(folderKey);
    jfieldID keyId = env->GetFieldID(keyClass, "FolderID", kString);
    jfieldID keyToken = env->GetFieldID(keyClass, "FolderToken", kString);
    if (keyId == nullptr || keyToken == nullptr) return -1;
    if (!GetTextField(env, folderKey, keyId, getBytes, key.FolderID) ||
        !GetTextField(env, folderKey, keyToken, getBytes, key.FolderToken)) {
        return -1;
    }
    env->DeleteLocalRef(keyClass);

    // The list has room for the full count, even when the Java array is shorter, because the API
    // is told the full count. The cast makes the short unsigned before it is multiplied.
    const std::size_t size = sizeof(ATTRVALUE) * static_cast<uint16_t>(count);
    ATTRVALUE* list = static_cast<ATTRVALUE*>(ProcessHeapAlloc(size));
    // Entries beyond the Java array must read as zero, and the text fields of the filled ones get
    // their terminator from here.
    std::memset(list, 0, size);
    const jsize length = env->GetArrayLength(attrs);
    // With count 5 and an array of 3, three entries are filled and two remain zero; with an array
    // of 8, only the first five elements are read.
    const jsize n = length < count ? length : count;
    if (n > 0) {
        // The first element supplies the class for the whole array; the test above keeps an empty
        // array from throwing here.
        jobject attr = env->GetObjectArrayElement(attrs, 0);
        jclass attrClass = env->GetObjectClass(attr);
        jfieldID attrId = env->GetFieldID(attrClass, "AttrID", "I");
        jfieldID attrValue = env->GetFieldID(attrClass, "szAttrValue", kString);
        if (attrId == nullptr || attrValue == nullptr) return -1;
        for (jsize i = 0; i < n; ++i) {
            if (i > 0) attr = env->GetObjectArrayElement(attrs, i);
            ATTRVALUE& entry = list[i];
            entry.AttrID = env->GetIntField(attr, attrId);
            if (!GetTextField(env, attr, attrValue, getBytes, entry.szAttrValue)) return -1;
            // A reference for every element would otherwise stay alive until the method returns,
            // and the count can go well past the 16 that JNI guarantees.
            env->DeleteLocalRef(attr);
        }
        env->DeleteLocalRef(attrClass);
    }
    char* text1 = HeapText(env, s1, getBytes);
    if (text1 == nullptr) return -1;

    // Passes count and not n, so the zeroed entries at the end are part of the request. The list
    // and the text are only lent and are freed by this function right after.
    const jint result = ZamRedefineFolderAttrs(session, &key, static_cast<uint16_t>(count), list,
                                               text1, nullptr, &status);
    ProcessHeapFree(text1);
    ProcessHeapFree(list);

    jmethodID init = env->GetMethodID(stringClass, "<init>", "([B)V");
    if (init == nullptr || !PutStatus(env, statusObject, status, stringClass, init)) return -1;
    WriteLog(&status, name, kEndMessage);
    return result;
}

// One memcpy of `bytes` bytes between the library's two buffers, for timing against a content
// copy of the same size. The buffers are made and written once, grown when a larger size comes.
extern "C" JNIEXPORT void JNICALL Java_com_torvane_quv_bench_Floor_copy(JNIEnv*, jclass, jint bytes) {
    // Rejecting zero and negative sizes here also protects the cast below, which would turn -1
    // into an enormous unsigned size.
    if (bytes <= 0) return;
    const std::size_t size = static_cast<std::size_t>(bytes);
    // Mappings only grow. After a copy of 4000 bytes, one of 1000 reuses them and touches just the
    // first 1000 bytes; one of 8000 replaces both.
    if (size > gCopySize) {
        if (gCopySize != 0) {
            // The old pair goes before the new one is requested, so both are never held together.
            // The old contents need no saving, as the new buffers are filled from scratch.
            munmap(gCopyFrom, gCopySize);
            munmap(gCopyTo, gCopySize);
        }
        void* from = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        void* to = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure with MAP_FAILED and not with null. Either request can fail alone,
        // so the one that succeeded is unmapped here.
        if (from == MAP_FAILED || to == MAP_FAILED) {
            if (from != MAP_FAILED) munmap(from, size);
            if (to != MAP_FAILED) munmap(to, size);
            // The former mappings are already gone, so pointers and size must be reset; otherwise
            // the next larger copy would unmap the old addresses a second time. After a failure no
            // copy is made, and the next call tries again.
            gCopyFrom = gCopyTo = nullptr;
            gCopySize = 0;
            return;
        }
        gCopyFrom = static_cast<unsigned char*>(from);
        gCopyTo = static_cast<unsigned char*>(to);
        gCopySize = size;
        // Written once, so that no page is first touched inside a timed copy.
        std::memset(gCopyFrom, 0x5A, size);
        // Writing zeroes is not redundant: a fresh anonymous page reads as zero but gets memory of
        // its own only at its first write, and that page fault would fall into the timing.
        std::memset(gCopyTo, 0, size);
    }
    // The two buffers are separate mappings and cannot overlap, as memcpy requires. Exactly the
    // requested size is copied, even when the mappings are larger.
    std::memcpy(gCopyTo, gCopyFrom, size);
}

// Bytes of the C allocator in use: in its arenas and in blocks mapped of their own.
extern "C" JNIEXPORT jlong JNICALL Java_com_torvane_quv_bench_Floor_nativeHeapInUse(JNIEnv*, jclass) {
    // mallinfo2 reports its sizes as size_t, whereas the older mallinfo uses int fields that wrap
    // on large heaps.
    const struct mallinfo2 info = mallinfo2();
    // Both parts are needed because malloc serves large blocks by mapping them outside its arenas:
    // 1000000 bytes in arenas and 4000000 in mapped blocks give 5000000. Comparing the sum before
    // and after a call shows what that call left allocated.
    return static_cast<jlong>(info.uordblks + info.hblkhd);
}
