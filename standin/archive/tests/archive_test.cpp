// Checks of the archive mode that the bridge cannot make: processes storing into one file at
// once, calls a careless C caller makes, files that hold no archive, and what the main file
// holds without its -wal file.
//
// Usage: archive_test
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "journal.h"
#include "quvwapi.h"
#include "tests/checks.h"

namespace {

using checks::failures;
using checks::report;

template <typename A, typename B>
void checkEqual(const A& a, const B& b, const char* expression, int line) {
    report(a == b, expression, line, std::to_string(a) + " vs " + std::to_string(b));
}

#define CHECK_EQ(a, b) checkEqual((a), (b), #a " == " #b, __LINE__)

std::string scratch;  // a folder of this run's own

std::string path(const char* name) { return scratch + "/" + name; }

std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

STATUSINFO freshStatus() {
    STATUSINFO s{};
    s.ulLength = sizeof s;
    return s;
}

HZAMSESSION connect() {
    STATUSINFO status = freshStatus();
    CONNECTPARMS parms{};
    parms.ulLength = sizeof parms;
    const int rc = ZamSessionConnect("tester", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, &parms, &status);
    report(rc == 0, "connect", __LINE__, std::to_string(rc));
    return static_cast<HZAMSESSION>(reinterpret_cast<uintptr_t>(status.pRetVals1));
}

// Stores a few bytes into F-3001 under location option 1; the new ID, or "" on failure.
std::string store(HZAMSESSION session, const std::string& content) {
    DOCBUFFER doc{};
    doc.ulLength = sizeof doc;
    doc.LocOpts = ZAM_LOC_CALLER_BUFFERS;
    std::vector<char> bytes(content.begin(), content.end());
    doc.pBuffer = bytes.data();
    doc.ulBuflen = static_cast<uint32_t>(bytes.size());
    STOREOPTS options{};
    options.ulLength = sizeof options;
    char output[ZAM_STORE_OUTPUT_SIZE] = {};
    STATUSINFO status = freshStatus();
    if (ZamStoreDocument(session, &doc, 1, &options, "F-3001", output, nullptr, &status) != 0) return "";
    return output;
}

std::vector<std::string> documentsOf(HZAMSESSION session, const char* folder) {
    FOLDERKEY key{};
    key.ulLength = sizeof key;
    std::strncpy(key.FolderID, folder, sizeof key.FolderID - 1);
    STATUSINFO status = freshStatus();
    std::vector<std::string> ids;
    if (ZamFindDocumentsAll(session, &key, nullptr, nullptr, 0, 0, nullptr, &status) != 0) return ids;
    const auto* list = static_cast<const DOCUMENTINFO*>(status.pRetVals1);
    for (int i = 0; i < status.usCount1; ++i) ids.emplace_back(list[i].docid);
    STATUSINFO release = freshStatus();
    ZamFreeResource(session, status.pRetVals1, &release);
    return ids;
}

// ---- the checks ----

// Each child opens the file itself, as another JVM would, where no file is yet: they race to
// make it, and all of them use the one that is linked first. The IDs they were given come back
// through a pipe.
void processesStoreIntoOneArchiveAtOnce() {
    const std::string file = path("shared.db");
    constexpr int kChildren = 4, kStores = 25;
    int fds[2], start[2];
    CHECK(pipe(fds) == 0);
    CHECK(pipe(start) == 0);
    std::vector<pid_t> children;
    for (int c = 0; c < kChildren; ++c) {
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            close(start[1]);
            char go;
            static_cast<void>(read(start[0], &go, 1));  // all at once, when the parent closes it
            bool ok = standin::openArchive(file);
            const HZAMSESSION session = connect();
            for (int i = 0; ok && i < kStores; ++i) {
                const std::string id = store(session, "child " + std::to_string(c) + " store " + std::to_string(i));
                ok = !id.empty() && write(fds[1], id.c_str(), id.size() + 1) == static_cast<ssize_t>(id.size() + 1);
            }
            standin::closeArchive();
            _exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    close(start[0]);
    close(start[1]);
    close(fds[1]);
    std::string all;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> given;
    for (std::size_t at = 0; at < all.size(); at = all.find('\0', at) + 1) given.insert(all.c_str() + at);
    CHECK_EQ(given.size(), std::size_t{kChildren * kStores});

    CHECK(standin::openArchive(file));
    const std::vector<std::string> found = documentsOf(connect(), "F-3001");
    CHECK(std::set<std::string>(found.begin(), found.end()) == given);
    standin::closeArchive();
    // The files the losers made went again.
    CHECK(std::system(("ls '" + scratch + "' | grep -q '\\.new-'").c_str()) != 0);
}

void carelessCallsAreAnsweredWithoutHarm() {
    CHECK(standin::openArchive(path("careless.db")));
    const HZAMSESSION session = connect();
    // No status record: the answer is the result alone.
    CHECK_EQ(ZamFindFolderSingle(session, nullptr, nullptr, nullptr), 3002);
    CHECK_EQ(ZamSessionDisconnect(session + 1, nullptr, nullptr), 3001);

    STATUSINFO status = freshStatus();
    int local = 0;
    CHECK_EQ(ZamFreeResource(session, &local, &status), 3011);
    CHECK_EQ(standin::badReleases(), 1);
    STATUSINFO found = freshStatus();
    FOLDERKEY key{};
    key.ulLength = sizeof key;
    std::strcpy(key.FolderID, "F-1001");
    CHECK_EQ(ZamFindFolderSingle(session, &key, nullptr, &found), 0);
    CHECK_EQ(ZamFreeResource(session, found.pRetVals1, &status), 0);
    CHECK_EQ(ZamFreeResource(session, found.pRetVals1, &status), 3011);
    CHECK_EQ(standin::liveApiBlocks(), 0);

    // A DOCBUFFER of another location option, a store without content.
    DOCBUFFER doc{};
    doc.ulLength = sizeof doc;
    doc.LocOpts = 9;
    CHECK_EQ(ZamGetDocument(session, "QD00000001", 0, nullptr, nullptr, 0, 0, 0, 0, &doc, nullptr, &status), 3002);
    CHECK_EQ(status.ulClientReas1, 10u);
    doc.LocOpts = ZAM_LOC_CALLER_BUFFERS;
    doc.ulBuflen = 12;  // stated, with no buffer
    char output[ZAM_STORE_OUTPUT_SIZE] = {};
    CHECK_EQ(ZamStoreDocument(session, &doc, 0, nullptr, "F-1001", output, nullptr, &status), 3002);
    CHECK_EQ(status.ulClientReas2, 1u);
    CHECK_EQ(output[0], 0);
    standin::closeArchive();
}

int lockAnnotation(HZAMSESSION session, const char* docId) {
    uint8_t key[ZAM_KEY_BLOCK_SIZE] = {1};
    STATUSINFO status = freshStatus();
    return ZamLockDocAnnotation(session, 0, docId, nullptr, nullptr, nullptr, 0, key, nullptr,
                                nullptr, &status);
}

// A lock's holder that has ended is gone, even while nobody has reaped it yet (its parent gone
// too, in a container whose first process reaps no one): here, a child not yet waited for.
void lockOfAnEndedProcessIsFreeBeforeItIsReaped() {
    const std::string file = path("locks.db");
    int locked[2];
    CHECK(pipe(locked) == 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(locked[0]);
        const bool ok = standin::openArchive(file) && lockAnnotation(connect(), "QD00000001") == 0;
        static_cast<void>(write(locked[1], ok ? "y" : "n", 1));
        _exit(0);  // the session stays open, its lock held
    }
    close(locked[1]);
    char answer = 0;
    CHECK(read(locked[0], &answer, 1) == 1 && answer == 'y');
    close(locked[0]);
    for (int i = 0; i < 500; ++i) {  // until it has ended, left unreaped
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z ") != std::string::npos) break;
        usleep(2000);
    }
    CHECK(standin::openArchive(file));
    CHECK_EQ(lockAnnotation(connect(), "QD00000001"), 0);
    standin::closeArchive();
    int status = 0;
    waitpid(child, &status, 0);
}

// Files that are there but hold no archive: another program's database, an empty file (a
// mistyped path, or mktemp's), and an SQLite database without a table.
void fileWithoutAnArchiveIsNeverWritten() {
    const struct {
        const char* name;
        const char* sql;  // null: an empty file
    } files[] = {
        {"foreign.db", "CREATE TABLE notes (text TEXT); INSERT INTO notes VALUES ('mine')"},
        {"empty.db", nullptr},
        {"tableless.db", "PRAGMA user_version = 7"},
    };
    for (const auto& f : files) {
        const std::string file = path(f.name);
        if (f.sql == nullptr) {
            std::ofstream{file};
        } else {
            sqlite3* db = nullptr;
            CHECK(sqlite3_open(file.c_str(), &db) == SQLITE_OK);
            CHECK(sqlite3_exec(db, f.sql, nullptr, nullptr, nullptr) == SQLITE_OK);
            sqlite3_close(db);
        }
        const std::string before = contents(file);

        report(!standin::openArchive(file), f.name, __LINE__, "opened");
        STATUSINFO status = freshStatus();
        report(ZamSessionConnect("tester", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, &status) == 3009,
               f.name, __LINE__, "connect not refused with 3009");
        standin::closeArchive();
        report(contents(file) == before, f.name, __LINE__, "written");
        report(access((file + "-wal").c_str(), F_OK) != 0, f.name, __LINE__, "a -wal file made");
    }
}

// A store is in the main file alone after each of these, also while another connection to the
// file stays open (another process's, say), when closing would not move the log by itself.
void storesReachTheMainFileWhenTheLastSessionEndsOrTheArchiveCloses() {
    const struct {
        const char* name;
        void (*end)(HZAMSESSION session);
    } ends[] = {
        {"last disconnect",
         [](HZAMSESSION session) {
             STATUSINFO status = freshStatus();
             ZamSessionDisconnect(session, nullptr, &status);
         }},
        {"close", [](HZAMSESSION) { standin::closeArchive(); }},
        {"reset", [](HZAMSESSION) { standin::reset(); }},
    };
    for (const auto& e : ends) {
        const std::string file = path((std::string(e.name) + ".db").c_str());
        CHECK(standin::openArchive(file));
        sqlite3* other = nullptr;
        CHECK(sqlite3_open(file.c_str(), &other) == SQLITE_OK);
        CHECK(sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK);
        const HZAMSESSION first = connect(), last = connect();
        const std::string id = store(last, std::string("stored before the ") + e.name);
        STATUSINFO status = freshStatus();
        ZamSessionDisconnect(first, nullptr, &status);
        e.end(last);

        const std::string copy = file + ".copy";
        std::ofstream(copy, std::ios::binary) << contents(file);
        sqlite3_close(other);
        standin::closeArchive();
        CHECK(standin::openArchive(copy));
        const std::vector<std::string> found = documentsOf(connect(), "F-3001");
        report(!id.empty() && std::find(found.begin(), found.end(), id) != found.end(), e.name,
               __LINE__, "not in the main file alone");
        standin::closeArchive();
    }
}

}  // namespace

int main() {
    char folder[] = "/tmp/archive-test-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    scratch = folder;
    const checks::Test tests[] = {
        {"processes store into one archive at once", processesStoreIntoOneArchiveAtOnce},
        {"careless calls are answered without harm", carelessCallsAreAnsweredWithoutHarm},
        {"a lock of an ended process is free before it is reaped",
         lockOfAnEndedProcessIsFreeBeforeItIsReaped},
        {"file without an archive is never written", fileWithoutAnArchiveIsNeverWritten},
        {"stores reach the main file when the last session ends or the archive closes",
         storesReachTheMainFileWhenTheLastSessionEndsOrTheArchiveCloses},
    };
    const int failed = checks::runAll(tests, [] { standin::reset(); });
    standin::reset();
    std::system(("rm -rf '" + scratch + "'").c_str());
    std::printf("%zu tests, %d failed\n", std::size(tests), failed);
    return failed == 0 ? 0 : 1;
}
