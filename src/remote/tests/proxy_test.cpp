// The 64-bit bridge's proxy without a JVM: the native API's functions called as the bridge calls
// them, through a surrogate started from here (argv[1]), against the stand-in's sample archive in
// a new folder. What the Java demo cannot show: a lent list read in place and kept when another
// message goes first, lent content fetched after the call, the bridge's own buffers told from
// lent ones, threads calling side by side on channels of their own, and what a call returns once
// the surrogate has ended.
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bridge/api_address.h"
#include "bridge/frame.h"
#include "quvwapi.h"
#include "remote/proxy.h"
#include "tests/checks.h"
#include "tests/fake_jni.h"

namespace {

// Each side once: they are calls.
#define CHECK_EQ(a, b)                                                                  \
    do {                                                                                \
        const long long a_ = static_cast<long long>(a), b_ = static_cast<long long>(b); \
        checks::report(a_ == b_, #a " == " #b, __LINE__,                                \
                       std::to_string(a_) + " vs " + std::to_string(b_));               \
    } while (0)

using Bytes = std::vector<uint8_t>;

STATUSINFO Fresh() {
    STATUSINFO status{};
    status.ulLength = sizeof status;
    return status;
}

HZAMSESSION session = 0;

void Connect() {
    CONNECTPARMS parms{};
    parms.ulLength = sizeof parms;
    parms.usZamIpPort = 7001;
    std::strcpy(parms.szZamIP, "127.0.0.1");
    STATUSINFO status = Fresh();
    CHECK_EQ(ZamSessionConnect("demo", "demo-password", nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, &parms, &status),
             0);
    session = static_cast<HZAMSESSION>(AddressValue(status.pRetVals1));
    CHECK(session != 0);
}

// The folders whose index REGN is NORTH; the status tells where the list lies.
int FindNorth(STATUSINFO* status) {
    INDEXVALUE criterion{};
    criterion.ulLength = sizeof criterion;
    std::strcpy(criterion.IndexID, "REGN");
    std::strcpy(criterion.szIndexValue, "NORTH");
    *status = Fresh();
    return ZamFindFolders(session, 0, &criterion, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                          status);
}

Bytes ListOf(const STATUSINFO& status) {
    const unsigned char* list = LentList(status.pRetVals1);
    if (list == nullptr) return {};
    return Bytes(list, list + status.usCount1 * sizeof(FOLDERINFO));
}

void HandBack(ZamPtr address) {
    STATUSINFO status = Fresh();
    CHECK_EQ(ZamFreeResource(session, AsResource(address), &status), 0);
}

// The list is read in place; a message that goes out before its hand-back does not spoil it.
void listKeptAcrossAnotherMessage() {
    STATUSINFO found;
    CHECK_EQ(FindNorth(&found), 0);
    CHECK(found.usCount1 > 0 && !IsNull(found.pRetVals1));
    const Bytes list = ListOf(found);
    CHECK_EQ(list.size(), found.usCount1 * sizeof(FOLDERINFO));
    const auto* first = reinterpret_cast<const FOLDERINFO*>(list.data());
    CHECK(list.size() >= sizeof(FOLDERINFO) && std::strncmp(first->FolderID, "F-", 2) == 0);
    CHECK_EQ(StoreLog(0, "proxy_test", "a line between the list and its hand-back"), 0);
    CHECK(ListOf(found) == list);
    HandBack(found.pRetVals1);
    CHECK(LentList(found.pRetVals1) == nullptr);
}

// Option 0: the content stays in the surrogate until the bridge fetches it into its array.
// Option 1: the bridge's own buffer comes back filled, and named as its own.
void contentFetchedAfterTheCall() {
    DOCBUFFER doc{};
    doc.ulLength = sizeof doc;
    doc.LocOpts = ZAM_LOC_API_BUFFERS;
    STATUSINFO status = Fresh();
    CHECK_EQ(ZamGetDocument(session, "QD00000004", 0, nullptr, nullptr, 0, 0, 0, 0, &doc, nullptr,
                            &status),
             0);
    CHECK_EQ(doc.ulBuflen, 750u);
    CHECK(!IsNull(doc.pBuffer));
    fakejni::Env env;
    JNIEnv* jni = env.jni();
    jbyteArray array = jni->NewByteArray(static_cast<jsize>(doc.ulBuflen));
    CopyFromLent(jni, array, doc.pBuffer, static_cast<jsize>(doc.ulBuflen));
    jbyte head[8] = {};
    jni->GetByteArrayRegion(array, 0, 8, head);
    CHECK(std::memcmp(head, "%PDF-1.4", 8) == 0);
    CHECK(env.Violations().empty());
    for (ZamPtr part : {doc.pBuffer, doc.Annotations.pIdxBuffer, doc.Annotations.pObjBuffer})
        if (!IsNull(part)) HandBack(part);

    uint8_t mine[64];
    std::memset(mine, 0xEE, sizeof mine);
    DOCBUFFER own{};
    own.ulLength = sizeof own;
    own.LocOpts = ZAM_LOC_CALLER_BUFFERS;
    own.pBuffer = OwnAddress(mine, sizeof mine);
    own.ulBuflen = sizeof mine;
    status = Fresh();
    ZamGetDocument(session, "QD00000004", 1, nullptr, nullptr, 0, 0, 0, 0, &own, nullptr, &status);
    CHECK(IsOwnAddress(own.pBuffer, mine));
    CHECK(!IsOwnAddress(doc.pBuffer, mine));
    CHECK(std::memcmp(mine, "%PDF-1.4", 8) == 0);
}

// Buffers named one after the other never share a number, even where one lies at the address of
// a buffer named long before (freed, its address made again).
void ownBuffersNeverShareANumber() {
    std::vector<uint8_t> earlier(64);
    for (uint8_t& buffer : earlier) OwnAddress(&buffer, 1);  // every number taken once
    uint8_t next = 0;
    const ZamPtr first = OwnAddress(&earlier[0], 1);
    const ZamPtr second = OwnAddress(&next, 1);
    CHECK(AddressValue(first) != AddressValue(second));
    CHECK(IsOwnAddress(first, &earlier[0]) && IsOwnAddress(second, &next));
}

// Threads call side by side, each on its channel, each seeing its own lists.
void threadsSideBySide() {
    STATUSINFO found;
    FindNorth(&found);
    const Bytes expected = ListOf(found);
    HandBack(found.pRetVals1);
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &expected, &wrong] {
            for (int round = 0; round < 50; ++round) {
                STATUSINFO status;
                if (FindNorth(&status) != 0 || ListOf(status) != expected) ++wrong[t];
                STATUSINFO released = Fresh();
                if (ZamFreeResource(session, AsResource(status.pRetVals1), &released) != 0)
                    ++wrong[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) CHECK_EQ(wrong[t], 0);
}

// The surrogate: this process's only child, started by the keeper thread.
pid_t Surrogate() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    int pid = 0;
    while (dirent* task = readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
        if (children >> pid) break;
        pid = 0;
    }
    closedir(tasks);
    return pid;
}

// Once the surrogate has ended, a call comes back with the bridge's code and the reason in its
// status, on a thread that had a channel and on one that never had one.
void callsAfterTheSurrogateEnded() {
    const pid_t pid = Surrogate();
    CHECK(pid > 0);
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z ") != std::string::npos) break;
        usleep(10000);
    }
    STATUSINFO status;
    CHECK_EQ(FindNorth(&status), ZAMJ_RC_SURROGATE_ENDED);
    CHECK_EQ(status.ulClientRC, static_cast<uint32_t>(ZAMJ_RC_SURROGATE_ENDED));
    CHECK_EQ(status.ulClientReas1, 2u);
    CHECK(status.usCount1 == 0 && IsNull(status.pRetVals1));
    std::thread([] {
        STATUSINFO fresh;
        CHECK_EQ(FindNorth(&fresh), ZAMJ_RC_SURROGATE_ENDED);
        CHECK_EQ(fresh.ulClientReas1, 2u);
    }).join();
    CHECK_EQ(StoreLog(0, "proxy_test", "after the end"), ZAMJ_RC_SURROGATE_ENDED);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: proxy_test <surrogate> <scratch folder>\n");
        return 2;
    }
    // The surrogate inherits the environment: the stand-in makes a new archive there.
    const std::string archive = std::string(argv[2]) + "/proxy-test-archive.db";
    std::remove(archive.c_str());
    setenv("QUVWAPI_ARCHIVE", archive.c_str(), 1);
    unsetenv("QUVWAPI_LOG");
    std::string error;
    if (!StartSurrogateAt(argv[1], &error)) {
        std::fprintf(stderr, "proxy_test: %s\n", error.c_str());
        return 1;
    }
    // In this order: the first one connects, the last one ends the surrogate.
    const checks::Test tests[] = {
        {"a session through the surrogate", Connect},
        {"a lent list is kept across another message", listKeptAcrossAnotherMessage},
        {"content is fetched after the call; own buffers stay own", contentFetchedAfterTheCall},
        {"own buffers never share a number", ownBuffersNeverShareANumber},
        {"threads call side by side", threadsSideBySide},
        {"calls after the surrogate ended", callsAfterTheSurrogateEnded},
    };
    const int failed = checks::runAll(tests);
    std::printf("%zu tests, %d failed\n", std::size(tests), failed);
    return failed == 0 ? 0 : 1;
}
