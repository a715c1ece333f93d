// The archive's state, its opening and closing, the dispatch of a call to its answer, and the
// sessions.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "calls.h"

namespace standin::archive {
namespace {

struct State {
    bool open = false;
    bool fromEnvironment = false;
    std::string path;
    sqlite3* db = nullptr;  // null while the file cannot be used
    int unusableCode = 0;
};
State state;

// Whether the process has ended and waits to be reaped: a zombie still takes signals' checks,
// and one whose parent is gone too may wait long (a container's first process need not reap).
bool ended(int64_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%lld/stat", static_cast<long long>(pid));
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;  // no /proc: the signal's check alone tells
    char line[512];
    const std::size_t n = std::fread(line, 1, sizeof line - 1, file);
    std::fclose(file);
    line[n] = '\0';
    // "pid (name) S ...": the name may hold anything, the state follows its last ')'.
    const char* close = std::strrchr(line, ')');
    return close != nullptr && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

bool processLives(int64_t pid) {
    if (pid == getpid()) return true;
    if (pid <= 0) return false;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    return !ended(pid);
}

// The locks of a session go when it does.
void endSession(sqlite3* db, int64_t handle) {
    Statement(db, "DELETE FROM annotation_lock WHERE session = ?1").bind(1, handle).run();
    Statement(db, "DELETE FROM item_lock WHERE session = ?1").bind(1, handle).run();
    Statement(db, "DELETE FROM session WHERE handle = ?1").bind(1, handle).run();
}

// Sessions of processes that are gone: killed, or ended without a disconnect.
void endSessionsOfGoneProcesses(sqlite3* db) {
    std::vector<int64_t> gone;
    Statement sessions(db, "SELECT handle, pid FROM session");
    while (sessions.step())
        if (!processLives(sessions.integer(1))) gone.push_back(sessions.integer(0));
    for (int64_t handle : gone) endSession(db, handle);
}

Answer answerFor(const Signature& sig) {
    static const struct {
        const char* name;
        Answer answer;
    } answers[] = {
        {"ZamSessionConnect", connect},
        {"ZamSessionDisconnect", disconnect},
        {"ZamFreeResource", freeResource},
        {"ZamFindFolders", findFolders},
        {"ZamFindFolderSingle", findFolderSingle},
        {"ZamGetFolderIndexValues", getFolderIndexValues},
        {"ZamRedefineFolderAttrs", redefineFolderAttrs},
        {"ZamCountDocumentsAll", countDocumentsAll},
        {"ZamFindDocuments", findDocuments},
        {"ZamFindDocumentsAll", findDocumentsAll},
        {"ZamRedefineDocument", redefineDocument},
        {"ZamCreateFEAKey", createFeaKey},
        {"ZamGetDocumentSize", getDocumentSize},
        {"ZamGetDefinedDocName", getDefinedDocName},
        {"ZamGetDocument", getDocument},
        {"ZamGetDocAndOverlays", getDocAndOverlays},
        {"ZamStoreDefinedDoc", storeDefinedDoc},
        {"ZamStoreDocument", storeDocument},
        {"ZamLockDocAnnotation", lockDocAnnotation},
        {"ZamUpdateDocAnnotation", updateDocAnnotation},
        {"ZamUpdateItemLock", updateItemLock},
    };
    for (const auto& entry : answers)
        if (std::strcmp(entry.name, sig.name) == 0) return entry.answer;
    return nullptr;  // the two log functions: the log file is api.cpp's
}

}  // namespace

bool open(const std::string& path, bool fromEnvironment) {
    close();
    state.open = true;
    state.fromEnvironment = fromEnvironment;
    state.path = path;
    const Opened opened = openStore(path);
    state.db = opened.db;
    state.unusableCode = opened.code;
    if (opened.db == nullptr) {
        logLine("unusable", path + " " + opened.why + " (SQLite " + std::to_string(opened.code) +
                                "); every call answers 3009",
                Stderr::withoutLog);
        return false;
    }
    // Always seen: a mistyped path would otherwise go on quietly in an archive of its own.
    if (opened.created)
        logLine("created", path + " was not there: made, holding the sample archive", Stderr::always);
    logLine("open", path, Stderr::never);
    static const bool checkpointsAtExit = std::atexit(checkpointArchiveAtExit) == 0;
    static_cast<void>(checkpointsAtExit);
    return true;
}

void close() {
    if (!state.open) return;
    if (state.db != nullptr) {
        try {
            Transaction ending(state.db, true);
            std::vector<int64_t> ours;
            Statement sessions(state.db, "SELECT handle FROM session WHERE pid = ?1");
            sessions.bind(1, static_cast<int64_t>(getpid()));
            while (sessions.step()) ours.push_back(sessions.integer(0));
            for (int64_t handle : ours) endSession(state.db, handle);
            ending.commit();
        } catch (...) {
            // They end all the same: their process is the only one that can use them, and the
            // next connect anywhere sees it gone.
        }
        // Closing does it too, but only where no other connection to the file is open.
        checkpoint("close");
        closeStore(state.db);
        logLine("close", state.path, Stderr::never);
    }
    state = State{};
}

void checkpoint(const char* when) {
    const int code = checkpointStore(state.db);
    if (code == SQLITE_OK) return;
    // Nothing is lost: the commits wait in the -wal file for the next checkpoint anywhere.
    logLine("checkpoint", state.path + " at " + when + " not done (SQLite " + std::to_string(code) +
                              "): the -wal file holds commits the file lacks",
            Stderr::withoutLog);
}

bool isOpen() { return state.open; }

bool keepsJournal() { return !state.fromEnvironment; }

int answer(const Signature& sig, const RawArg* args, Lend lend, bool released) {
    const Answer answer = answerFor(sig);
    if (answer == nullptr) return 0;
    Context c{sig, args, lend, released, state.db, Reply{}};
    try {
        if (state.db == nullptr) refuse(kUnusable, static_cast<uint32_t>(state.unusableCode));
        answer(c);
    } catch (const Refused& r) {
        c.reply.fail(r);
    } catch (const SqlError& e) {
        c.reply.fail(Refused{kArchiveError, static_cast<uint32_t>(e.code)});
    } catch (const std::bad_alloc&) {
        c.reply.fail(Refused{kNoMemory});
    } catch (const std::exception&) {
        // Never a 0 with the status left as it came: that would read as done.
        c.reply.fail(Refused{kArchiveError});
    }
    const int status = argumentOf(sig, Kind::Status);
    putReply(c.reply, static_cast<STATUSINFO*>(args[status].pointer));
    return static_cast<int>(c.reply.code);
}

// ---- shared by the answers ----

void requireSession(Context& c) {
    c.session = static_cast<HZAMSESSION>(c.args[0].value);
    Statement session(c.db, "SELECT pid FROM session WHERE handle = ?1");
    session.bind(1, static_cast<int64_t>(c.session));
    if (!session.step() || session.integer(0) != getpid())
        refuse(kNoSession, static_cast<uint32_t>(c.session));
}

bool sessionLives(sqlite3* db, int64_t handle) {
    Statement session(db, "SELECT pid FROM session WHERE handle = ?1");
    session.bind(1, handle);
    return session.step() && processLives(session.integer(0));
}

std::string timeStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d-%H.%M.%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%06ld", now.tv_nsec / 1000L);
    return text;
}

std::string today() { return timeStamp().substr(0, 10); }

bool isDate(const std::string& text) {
    if (text.size() != 10) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
    }
    return true;
}

void* lendBytes(Context& c, const Blob& bytes) { return c.lend(bytes); }

// ---- the session ----

// Arguments: 1-8 texts (1: the user), 9 CONNECTPARMS, 10 status. Nothing of the texts is read
// beyond whether a user is given, nor kept, nor logged: they may hold credentials.
void connect(Context& c) {
    if (c.textOr(1).empty()) refuse(kBadArgument, 1);
    Transaction t(c.db, true);
    endSessionsOfGoneProcesses(c.db);
    Statement insert(c.db, "INSERT INTO session (pid, opened) VALUES (?1, ?2)");
    insert.bind(1, static_cast<int64_t>(getpid())).bind(2, timeStamp()).run();
    const auto handle = static_cast<HZAMSESSION>(sqlite3_last_insert_rowid(c.db));
    t.commit();
    c.reply.list1 = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
    c.reply.reason1 = static_cast<uint32_t>(handle);
}

void disconnect(Context& c) {
    Transaction t(c.db, true);
    requireSession(c);
    endSession(c.db, c.session);
    bool last = false;
    {
        // Done with before the checkpoint, which a statement still reading would hold off.
        Statement ours(c.db, "SELECT count(*) FROM session WHERE pid = ?1");
        ours.bind(1, static_cast<int64_t>(getpid())).step();
        last = ours.integer(0) == 0;
    }
    t.commit();
    if (last) checkpoint("the last disconnect");
}

// The block went back before the answer (journal.cpp); this only tells whether it was one.
void freeResource(Context& c) {
    Transaction t(c.db, false);
    requireSession(c);
    t.commit();
    if (c.args[1].pointer != nullptr && !c.released) refuse(kNotLent, 2);
}

namespace {

// Opens QUVWAPI_ARCHIVE as the library loads, so that an unchanged program can be pointed at
// an archive.
struct OpenFromEnvironment {
    OpenFromEnvironment() {
        const char* path = std::getenv("QUVWAPI_ARCHIVE");
        if (path != nullptr && *path != '\0') open(path, true);
    }
    // Not closed at exit, only checkpointed (open registers that): other threads may still be
    // calling then. The sessions left behind end at the next connect, their process gone.
};
const OpenFromEnvironment openFromEnvironment;

}  // namespace
}  // namespace standin::archive
