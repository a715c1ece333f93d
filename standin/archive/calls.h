// What the answers of the archive share: the call as it came, the reply, the session.
#ifndef STANDIN_ARCHIVE_CALLS_H
#define STANDIN_ARCHIVE_CALLS_H

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "archive.h"
#include "reply.h"
#include "store.h"

namespace standin::archive {

struct Context {
    const Signature& sig;
    const RawArg* args;
    Lend lend;
    bool released;
    sqlite3* db;
    Reply reply;
    HZAMSESSION session = 0;

    // Arguments by their 1-based position, as quvwapi.h lists them.
    const char* text(int at) const { return static_cast<const char*>(args[at - 1].pointer); }
    std::string textOr(int at) const { return text(at) ? text(at) : ""; }
    int32_t int32(int at) const { return static_cast<int32_t>(args[at - 1].value); }
    uint32_t number(int at) const { return static_cast<uint32_t>(args[at - 1].value); }
    template <typename T>
    T* record(int at) const { return static_cast<T*>(args[at - 1].pointer); }
};

// The session of argument 1, checked: 3001 unless it is open and this process's.
void requireSession(Context& c);

// Now, as a record's time stamp: YYYY-MM-DD-HH.MM.SS.ffffff, UTC; and today's date.
std::string timeStamp();
std::string today();
// YYYY-MM-DD with digits where digits go.
bool isDate(const std::string& text);

// Lends `bytes` and returns the address.
void* lendBytes(Context& c, const Blob& bytes);

// Whether the session `handle` still holds what it locked: it is open and its process lives.
bool sessionLives(sqlite3* db, int64_t handle);

// ---- the answers, one per function ----
using Answer = void (*)(Context&);

void connect(Context&);
void disconnect(Context&);
void freeResource(Context&);
void findFolders(Context&);
void findFolderSingle(Context&);
void getFolderIndexValues(Context&);
void redefineFolderAttrs(Context&);
void countDocumentsAll(Context&);
void findDocuments(Context&);
void findDocumentsAll(Context&);
void redefineDocument(Context&);
void createFeaKey(Context&);
void getDocumentSize(Context&);
void getDefinedDocName(Context&);
void getDocument(Context&);
void getDocAndOverlays(Context&);
void storeDefinedDoc(Context&);
void storeDocument(Context&);
void lockDocAnnotation(Context&);
void updateDocAnnotation(Context&);
void updateItemLock(Context&);

}  // namespace standin::archive

#endif  // STANDIN_ARCHIVE_CALLS_H
