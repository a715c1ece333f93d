// The 64-bit bridge's proxy without a JVM: the native API's functions called as the bridge calls
// them, through a surrogate started from here (argv[1]), against the stand-in's sample archive in
// a new folder. What the Java demo cannot show: a lent list read in place and kept when another
// message goes first, lent content fetched after the call, the bridge's own buffers told from
// lent ones, a frame's calls in one round trip (its log lines deferred and posted), threads
// calling side by side on channels of their own (or on one surrogate thread, with --threads=1),
// large own buffers in segments both processes map, what a call returns once the surrogate has
// ended, and the surrogates that follow it.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bridge/api_address.h"
#include "bridge/call_hints.h"
#include "bridge/frame.h"
#include "process_heap.h"
#include "quvwapi.h"
#include "remote/proxy.h"
#include "remote/segments.h"
#include "remote/shared_buffers.h"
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
std::string logFile;  // the stand-in's log (QUVWAPI_LOG)
bool oneThread = false;

// The log's lines so far.
std::vector<std::string> LogLines() {
    std::ifstream in(logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The thread number a log line names: "... [tid] Function ...".
std::string ThreadOf(const std::string& line) {
    const std::size_t open = line.find(" ["), close = line.find("] ");
    return open == std::string::npos || close < open ? "" : line.substr(open + 2, close - open - 2);
}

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

// The sample archive's document QD00000004 under option 0: its content lent, still in the
// surrogate.
DOCBUFFER LentDocument() {
    DOCBUFFER doc{};
    doc.ulLength = sizeof doc;
    doc.LocOpts = ZAM_LOC_API_BUFFERS;
    STATUSINFO status = Fresh();
    CHECK_EQ(ZamGetDocument(session, "QD00000004", 0, nullptr, nullptr, 0, 0, 0, 0, &doc, nullptr,
                            &status),
             0);
    return doc;
}

// Option 0: the content stays in the surrogate until the bridge fetches it into its array.
// Option 1: the bridge's own buffer comes back filled, and named as its own.
void contentFetchedAfterTheCall() {
    const DOCBUFFER doc = LentDocument();
    CHECK_EQ(doc.ulBuflen, 750u);
    CHECK(!IsNull(doc.pBuffer));
    fakejni::Env env;
    JNIEnv* jni = env.jni();
    jbyteArray array = jni->NewByteArray(static_cast<jsize>(doc.ulBuflen));
    CHECK_EQ(CopyFromLent(jni, array, doc.pBuffer, static_cast<jsize>(doc.ulBuflen)), 0);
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
    STATUSINFO status = Fresh();
    ZamGetDocument(session, "QD00000004", 1, nullptr, nullptr, 0, 0, 0, 0, &own, nullptr, &status);
    CHECK(IsOwnAddress(own.pBuffer, mine));
    CHECK(!IsOwnAddress(doc.pBuffer, mine));
    CHECK(std::memcmp(mine, "%PDF-1.4", 8) == 0);
}

// A frame as the bridge makes one: the start line, the call, the end line, the hints given
// when `hinted`. Returns the call's result; `size` gets what the call wrote. With `cheap`, a log
// line of the library stands in for the call, whose archive query would hide the transport's
// share in a timing.
int FrameOnce(bool hinted, uint32_t* size, STATUSINFO* status, bool cheap = false) {
    if (hinted) DeferNextCall();
    StoreLog(0, "proxy_test frame", "Start of JNI API");
    *status = Fresh();
    *size = 0;
    const int result = cheap ? StoreLog(1, "proxy_test frame", "the call")
                             : ZamGetDocumentSize(session, "QD00000004", 0, nullptr, nullptr,
                                                  size, nullptr, status);
    if (hinted) PostNextCall();
    WriteLog(status, "proxy_test frame", "End of JNI API");
    return result;
}

// With the hints a frame takes one round trip instead of three, and the library sees the same
// calls, in the same order, with the same arguments: the end line logs the call's status.
void frameInOneRoundTrip() {
    struct Way {
        bool hinted;
        uint32_t waited, posted;  // per frame
    };
    uint32_t firstSize = 0;
    for (const Way way : {Way{false, 3, 0}, Way{true, 1, 1}}) {
        const RequestCounts before = ThreadRequestCounts();
        uint32_t size = 0;
        STATUSINFO status;
        CHECK_EQ(FrameOnce(way.hinted, &size, &status), 0);
        if (!way.hinted) firstSize = size;
        CHECK(size > 0 && size == firstSize);
        const RequestCounts after = ThreadRequestCounts();
        CHECK_EQ(after.waited - before.waited, way.waited);
        CHECK_EQ(after.posted - before.posted, way.posted);
        // A waited call collects the posted end line first: the log holds it from then on.
        STATUSINFO line = Fresh();
        std::snprintf(line.HostRC, sizeof line.HostRC, "%s", way.hinted ? "H" : "P");
        CHECK_EQ(WriteLog(&line, "proxy_test frame", "after"), 0);
        const std::vector<std::string> lines = LogLines();
        CHECK(lines.size() >= 3);
        if (lines.size() < 3) continue;
        const std::string* last = &lines[lines.size() - 3];
        CHECK(last[0].find("StoreLog value=0 name=proxy_test frame message=Start of JNI API") !=
              std::string::npos);
        CHECK(last[1].find("WriteLog rc=0 reas1=0 reas2=0 host=00//") != std::string::npos &&
              last[1].find("message=End of JNI API") != std::string::npos);
        CHECK(last[2].find(way.hinted ? "host=H//" : "host=P//") != std::string::npos);
        // The posted end line wrote nothing back into the caller's status.
        if (way.hinted) CHECK(std::strncmp(status.HostRC, "00", 2) == 0);
    }
    // A rejected call's frame: the start line kept, the rejection line posted, no wait at all.
    const RequestCounts before = ThreadRequestCounts();
    DeferNextCall();
    StoreLog(0, "proxy_test frame", "Start of JNI API");
    STATUSINFO rejected = Fresh();
    rejected.ulClientRC = ZAMJ_RC_DOES_NOT_FIT;
    PostNextCall();
    CHECK_EQ(WriteLog(&rejected, "proxy_test frame", "Text does not fit its field"), 0);
    const RequestCounts after = ThreadRequestCounts();
    CHECK_EQ(after.waited - before.waited, 0u);
    CHECK_EQ(after.posted - before.posted, 1u);
    // A hint holds for one call only.
    PostNextCall();
    CHECK_EQ(StoreLog(0, "proxy_test frame", "posted"), 0);
    CHECK_EQ(StoreLog(0, "proxy_test frame", "waited"), 0);
    CHECK_EQ(ThreadRequestCounts().waited - after.waited, 1u);
    const std::vector<std::string> lines = LogLines();
    CHECK(lines.size() >= 4 &&
          lines[lines.size() - 4].find("message=Start of JNI API") != std::string::npos &&
          lines[lines.size() - 3].find("rc=4006") != std::string::npos &&
          lines[lines.size() - 2].find("message=posted") != std::string::npos &&
          lines[lines.size() - 1].find("message=waited") != std::string::npos);

    // What it saves, timed: a round trip alone (a read of one byte of lent content, which
    // calls nothing in the library), then frames each way, with the archive's call and with a
    // cheap one. The stand-in writes every log line to its file, which the times include.
    constexpr int kFrames = 2000;
    const DOCBUFFER doc = LentDocument();
    fakejni::Env env;
    jbyteArray one = env.jni()->NewByteArray(1);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) CopyFromLent(env.jni(), one, doc.pBuffer, 1);
    std::printf("  a round trip alone: %.1f us\n",
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() -
                                                          start).count() / kFrames);
    for (ZamPtr part : {doc.pBuffer, doc.Annotations.pIdxBuffer, doc.Annotations.pObjBuffer})
        if (!IsNull(part)) HandBack(part);
    for (bool cheap : {false, true}) {
        for (bool hinted : {false, true}) {
            const auto start = std::chrono::steady_clock::now();
            uint32_t size;
            STATUSINFO status;
            for (int i = 0; i < kFrames; ++i) FrameOnce(hinted, &size, &status, cheap);
            const double micros = std::chrono::duration<double, std::micro>(
                                      std::chrono::steady_clock::now() - start).count() /
                                  kFrames;
            std::printf("  a frame (start line, %s, end line) %s: %.1f us\n",
                        cheap ? "a log line" : "the archive's call",
                        hinted ? "with the hints, 1 round trip" : "without hints, 3 round trips",
                        micros);
        }
    }
}

// Lent content handed back with a private status, posted, as the bridge's lent buffers are: the
// hand-backs reach the library, in order before what follows.
void postedHandBacks() {
    const DOCBUFFER doc = LentDocument();
    CHECK(!IsNull(doc.pBuffer));
    fakejni::Env env;
    JNIEnv* jni = env.jni();
    jbyteArray array = jni->NewByteArray(static_cast<jsize>(doc.ulBuflen));
    CHECK_EQ(CopyFromLent(jni, array, doc.pBuffer, static_cast<jsize>(doc.ulBuflen)), 0);
    STATUSINFO release = Fresh();
    const RequestCounts before = ThreadRequestCounts();
    uint32_t parts = 0;
    for (ZamPtr part : {doc.pBuffer, doc.Annotations.pIdxBuffer, doc.Annotations.pObjBuffer}) {
        if (IsNull(part)) continue;
        PostNextCall();
        CHECK_EQ(ZamFreeResource(session, AsResource(part), &release), 0);
        ++parts;
    }
    CHECK(parts > 0);
    CHECK_EQ(ThreadRequestCounts().posted - before.posted, parts);
    CHECK_EQ(ThreadRequestCounts().waited, before.waited);
    // Handed back: the surrogate no longer reads it.
    CHECK_EQ(CopyFromLent(jni, array, doc.pBuffer, 1), ZAMJ_RC_LENT_UNREADABLE);
}

// A call whose message is larger than the channel's area (an attribute list of 1000 entries,
// 264 KB): the channel grows under the message written in place, and the library gets the list
// whole. The archive refuses the unknown attributes; the reply says so.
void aMessageLargerThanTheArea() {
    std::vector<ATTRVALUE> attrs(1000);
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        attrs[i] = ATTRVALUE{};
        attrs[i].AttrID = static_cast<int32_t>(90000 + i);
        std::snprintf(attrs[i].szAttrValue, sizeof attrs[i].szAttrValue, "value %zu", i);
    }
    FOLDERKEY folder{};
    folder.ulLength = sizeof folder;
    std::strcpy(folder.FolderID, "F-1001");
    STATUSINFO status = Fresh();
    const int result = ZamRedefineFolderAttrs(session, &folder, static_cast<uint16_t>(attrs.size()),
                                              attrs.data(), nullptr, nullptr, &status);
    CHECK(result != 0 && result != ZAMJ_RC_SURROGATE_ENDED);
    CHECK_EQ(status.ulClientRC, static_cast<uint32_t>(result));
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

// Threads call side by side, each on its channel, each seeing its own lists: on a surrogate
// thread each, or all on one with --threads=1, as the stand-in's log tells by its thread numbers.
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
            const std::string name = "proxy_test thread " + std::to_string(t);
            if (StoreLog(0, name.c_str(), "done") != 0) ++wrong[t];
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) CHECK_EQ(wrong[t], 0);
    std::set<std::string> surrogateThreads;
    for (const std::string& line : LogLines())
        if (line.find("name=proxy_test thread ") != std::string::npos)
            surrogateThreads.insert(ThreadOf(line));
    CHECK_EQ(surrogateThreads.size(), oneThread ? 1u : 8u);
}

// The surrogate: this process's only child, started by the keeper thread.
pid_t Surrogate();

// The surrogate's mappings of shared segments, as its /proc/<pid>/maps lists them.
int SegmentMappings() {
    std::ifstream maps("/proc/" + std::to_string(Surrogate()) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find(remote::kSegmentLabel) != std::string::npos) ++count;
    return count;
}

// The most segments that can stay mapped: those the pool keeps, the block in use, and the one
// the heap's quarantine holds freed.
const int kMostSegments = static_cast<int>(remote::PoolLimits().segments) + 2;

// Waits until the surrogate has unmapped what it was told to (the message is not answered).
int SettledSegmentMappings() {
    int count = SegmentMappings();
    for (int i = 0; i < 100 && count > kMostSegments; ++i) {
        usleep(10000);
        count = SegmentMappings();
    }
    return count;
}

// `size` bytes under option 1 from the bridge's own buffer `buffer`, its place in the record.
DOCBUFFER OwnContent(void* buffer, uint32_t size) {
    DOCBUFFER doc{};
    doc.ulLength = sizeof doc;
    doc.LocOpts = ZAM_LOC_CALLER_BUFFERS;
    doc.pBuffer = OwnAddress(buffer, size);
    doc.ulBuflen = size;
    return doc;
}

// Stores `size` bytes of the bridge's own buffer `buffer` as a new document of F-1001 under
// option 1: the result, its ID in `id`, the record as the call left it in `*doc`.
int StoreOwn(void* buffer, uint32_t size, char (&id)[31], DOCBUFFER* doc) {
    *doc = OwnContent(buffer, size);
    STOREOPTS options{};
    options.ulLength = sizeof options;
    std::strcpy(options.szCollName, "TESTS");
    STATUSINFO status = Fresh();
    return ZamStoreDocument(session, doc, 3, &options, "F-1001", id, nullptr, &status);
}

// Content of 1 MiB and more, stored and retrieved under option 1, from and into the process
// heap's content buffers, which lie in shared segments: the library reads and writes the
// bridge's bytes in place, byte-exact both ways, and a segment goes once its block is given
// back: many calls, each into a larger buffer than a segment kept can take, leave no more
// segments mapped in the surrogate than the pool keeps.
void largeOwnBuffersInPlace() {
    constexpr uint32_t kSize = (uint32_t{2} << 20) + 123;
    Bytes content(kSize);
    uint32_t seed = 12345;
    for (uint8_t& byte : content) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    auto* sent = static_cast<uint8_t*>(ProcessHeapAllocShared(kSize));
    CHECK(sent != nullptr);
    if (sent == nullptr) return;
    CHECK(SegmentMappings() >= 1);
    std::memcpy(sent, content.data(), kSize);
    char id[31] = {};
    DOCBUFFER doc;
    CHECK_EQ(StoreOwn(sent, kSize, id, &doc), 0);
    CHECK(IsOwnAddress(doc.pBuffer, sent));
    ProcessHeapFree(sent);

    auto retrieve = [&id](uint32_t room, Bytes* got) {
        auto* buffer = static_cast<uint8_t*>(ProcessHeapAllocShared(room));
        if (buffer == nullptr) return -1;
        std::memset(buffer, 0, room);
        DOCBUFFER back = OwnContent(buffer, room);
        STATUSINFO status = Fresh();
        const int result = ZamGetDocument(session, id, 0, nullptr, nullptr, 0, 0, 0, 0, &back,
                                          nullptr, &status);
        if (back.ulBuflen != kSize || !IsOwnAddress(back.pBuffer, buffer)) return -2;
        got->assign(buffer, buffer + kSize);
        ProcessHeapFree(buffer);
        return result;
    };
    Bytes got;
    CHECK_EQ(retrieve(kSize, &got), 0);
    CHECK(got == content);
    int wrong = 0;
    for (uint32_t i = 1; i <= 40; ++i)
        if (retrieve(kSize + i * (uint32_t{1} << 18), &got) != 0 || got != content) ++wrong;
    CHECK_EQ(wrong, 0);
    const int mapped = SettledSegmentMappings();
    CHECK(mapped >= 1 && mapped <= kMostSegments);
    CHECK(remote::SharedSegments() <= static_cast<std::size_t>(kMostSegments));
}

// A segment the surrogate cannot map fails the heap's allocation, which the bridge rejects with
// 2014 before the call: here the surrogate's address space is held to what it uses. Buffers
// below the threshold still come, and once it has room again, segments do too.
void aSegmentTheSurrogateCannotMap() {
    // The unmaps told before have all been made: what the surrogate uses is measured after them.
    for (int i = 0; i < 100 && SegmentMappings() != static_cast<int>(remote::SharedSegments()); ++i)
        usleep(10000);
    CHECK_EQ(SegmentMappings(), static_cast<int>(remote::SharedSegments()));
    const pid_t pid = Surrogate();
    rlimit old{};
    CHECK_EQ(prlimit(pid, RLIMIT_AS, nullptr, &old), 0);
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    unsigned long long used = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) used = std::stoull(line.substr(7)) * 1024;
    CHECK(used > 0);
    const rlimit tight{used + (256 << 10), old.rlim_max};
    CHECK_EQ(prlimit(pid, RLIMIT_AS, &tight, nullptr), 0);
    // Larger than what the surrogate may still give back after the measure (the stacks of the
    // channel threads that earlier tests ended, 2 MiB each), and than any segment kept.
    void* refused = ProcessHeapAllocShared(std::size_t{64} << 20);
    void* small = ProcessHeapAllocShared(64 << 10);
    CHECK(refused == nullptr);
    CHECK(small != nullptr);
    ProcessHeapFree(refused);
    ProcessHeapFree(small);
    CHECK_EQ(prlimit(pid, RLIMIT_AS, &old, nullptr), 0);
    void* roomAgain = ProcessHeapAllocShared(std::size_t{4} << 20);
    CHECK(roomAgain != nullptr);
    ProcessHeapFree(roomAgain);
}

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

// Kills the surrogate and waits until it has ended (a zombie until the proxy reaps it).
void KillSurrogate() {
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
}

void CheckEnded(int result, const STATUSINFO& status, uint32_t reason, uint32_t generation) {
    CHECK_EQ(result, ZAMJ_RC_SURROGATE_ENDED);
    CHECK_EQ(status.ulClientRC, static_cast<uint32_t>(ZAMJ_RC_SURROGATE_ENDED));
    CHECK_EQ(status.ulClientReas1, reason);
    CHECK_EQ(status.ulClientReas2, generation);
    CHECK(status.usCount1 == 0 && IsNull(status.pRetVals1) && status.HostRC[0] == '\0');
}

// Once the surrogate has ended, the call that finds it so comes back with the bridge's code and
// the reason in its status; the next call, from another thread, starts the next generation,
// which logs how the last one ended, and the first thread's next call finds it too. A session
// of the ended one, and content it lent, are answered here without a request (content is never
// read from the new one); a session the new one issues is its own.
void callsAfterTheSurrogateEnded() {
    const HZAMSESSION ended = session;
    const DOCBUFFER lent = LentDocument();
    CHECK(!IsNull(lent.pBuffer));
    // A segment kept for the next large buffer: its block freed, and out of the heap's
    // quarantine once a block freed after it pushes it out.
    constexpr std::size_t kLarge = std::size_t{4} << 20;
    ProcessHeapFree(ProcessHeapAllocShared(kLarge));
    ProcessHeapFree(ProcessHeapAlloc(16));
    KillSurrogate();
    STATUSINFO status;
    CheckEnded(FindNorth(&status), status, 2, 1);

    std::thread([] {
        CHECK_EQ(StoreLog(0, "proxy_test", "after the end"), 0);
        const std::vector<std::string> lines = LogLines();
        CHECK(lines.size() >= 2);
        if (lines.size() < 2) return;
        const std::string& restart = lines[lines.size() - 2];
        CHECK(restart.find("StoreLog value=4010 name=quvwjapi message=the surrogate of "
                           "generation 1 (process ") != std::string::npos &&
              restart.find(") ended: killed by signal 9 (Killed); generation 2 started") !=
                  std::string::npos);
        CHECK(lines.back().find("message=after the end") != std::string::npos);
    }).join();

    const RequestCounts before = ThreadRequestCounts();
    CheckEnded(FindNorth(&status), status, 3, 1);
    STATUSINFO handedBack = Fresh();
    CHECK_EQ(ZamSessionDisconnect(ended, nullptr, &handedBack), ZAMJ_RC_SURROGATE_ENDED);
    CHECK_EQ(handedBack.ulClientReas1, 3u);
    STATUSINFO freed = Fresh();
    CheckEnded(ZamFreeResource(0, AsResource(lent.pBuffer), &freed), freed, 3, 1);
    CHECK_EQ(ThreadRequestCounts().waited, before.waited);
    CHECK_EQ(ThreadRequestCounts().posted, before.posted);
    Connect();
    CHECK(session != ended);
    CHECK_EQ(FindNorth(&status), 0);
    HandBack(status.pRetVals1);
    // On a channel to the new one now, the old content is still not read there.
    const RequestCounts now = ThreadRequestCounts();
    fakejni::Env env;
    jbyteArray array = env.jni()->NewByteArray(1);
    CHECK_EQ(CopyFromLent(env.jni(), array, lent.pBuffer, 1), ZAMJ_RC_SURROGATE_ENDED);
    CHECK_EQ(ThreadRequestCounts().waited, now.waited);
    // The segment the ended one mapped, kept for the next large buffer, is not named to the new
    // one, which never mapped it: a large buffer gets a segment of its own.
    auto* large = static_cast<uint8_t*>(ProcessHeapAllocShared(kLarge));
    CHECK(large != nullptr);
    if (large == nullptr) return;
    std::memset(large, 0x5A, kLarge);
    char id[31] = {};
    DOCBUFFER doc;
    CHECK_EQ(StoreOwn(large, static_cast<uint32_t>(kLarge), id, &doc), 0);
    ProcessHeapFree(large);
}

// The third end within the limit's 60 s: no fourth surrogate is started, and calls come back at
// once as never run, from the last generation.
void restartsPauseAfterThreeEnds() {
    for (uint32_t generation = 2; generation <= 3; ++generation) {
        KillSurrogate();
        STATUSINFO status = Fresh();
        CheckEnded(WriteLog(&status, "proxy_test", "ended"), status, 2, generation);
        if (generation < 3) CHECK_EQ(StoreLog(0, "proxy_test", "restarted"), 0);
    }
    for (int call = 0; call < 2; ++call) {
        STATUSINFO status = Fresh();
        CheckEnded(WriteLog(&status, "proxy_test", "paused"), status, 2, 3);
    }
    CHECK_EQ(Surrogate(), 0);
}

// The restarts property's values.
void restartLimits() {
    const struct {
        const char* text;
        bool ok;
        uint32_t ends, seconds;
    } cases[] = {{"3/60", true, 3, 60}, {"1/1", true, 1, 1}, {"100/3600", true, 100, 3600},
                 {"0/60", false, 0, 0},  {"3/0", false, 0, 0}, {"3", false, 0, 0},
                 {"3/", false, 0, 0},    {"/60", false, 0, 0}, {"3/60/1", false, 0, 0},
                 {"-3/60", false, 0, 0}, {" 3/60", false, 0, 0}, {"9999999/1", false, 0, 0}};
    for (const auto& c : cases) {
        RestartLimit limit{7, 7};
        const bool ok = ParseRestartLimit(c.text, &limit);
        checks::report(ok == c.ok, c.text, __LINE__);
        if (c.ok) CHECK(limit.ends == c.ends && limit.seconds == c.seconds);
        if (!c.ok) CHECK(limit.ends == 7 && limit.seconds == 7);
    }
}

// The watchdog property's values: whole seconds from 1.
void callTimeouts() {
    const struct {
        const char* text;
        uint32_t seconds;  // 0: refused
    } cases[] = {{"1", 1},   {"30", 30}, {"999999", 999999}, {"0", 0},   {"", 0},   {"-1", 0},
                 {"1.5", 0}, {" 1", 0},  {"1s", 0},          {"0x10", 0}, {"1000000", 0}};
    for (const auto& c : cases) {
        uint32_t seconds = 7;
        const bool ok = ParseCallTimeout(c.text, &seconds);
        checks::report(ok == (c.seconds != 0), c.text, __LINE__);
        CHECK_EQ(seconds, c.seconds != 0 ? c.seconds : 7u);
    }
}

}  // namespace

int main(int argc, char** argv) {
    oneThread = argc == 4 && std::strcmp(argv[3], "--threads=1") == 0;
    if (argc != 3 && !oneThread) {
        std::fprintf(stderr, "usage: proxy_test <surrogate> <scratch folder> [--threads=1]\n");
        return 2;
    }
    // The surrogate inherits the environment: the stand-in makes a new archive there, and logs.
    const std::string scratch =
        std::string(argv[2]) + (oneThread ? "/proxy-test-1" : "/proxy-test");
    const std::string archive = scratch + "-archive.db";
    logFile = scratch + ".log";
    // With its write-ahead log, which the surrogate killed at the end leaves behind.
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((archive + suffix).c_str());
    std::remove(logFile.c_str());
    setenv("QUVWAPI_ARCHIVE", archive.c_str(), 1);
    setenv("QUVWAPI_LOG", logFile.c_str(), 1);
    std::string error;
    if (!StartSurrogateAt(argv[1], &error, oneThread)) {
        std::fprintf(stderr, "proxy_test: %s\n", error.c_str());
        return 1;
    }
    // In this order: the first one connects, the last one ends the surrogate.
    const checks::Test tests[] = {
        {"a session through the surrogate", Connect},
        {"a lent list is kept across another message", listKeptAcrossAnotherMessage},
        {"content is fetched after the call; own buffers stay own", contentFetchedAfterTheCall},
        {"a frame's calls take one round trip", frameInOneRoundTrip},
        {"lent content handed back posted", postedHandBacks},
        {"a message larger than the channel's area", aMessageLargerThanTheArea},
        {"own buffers never share a number", ownBuffersNeverShareANumber},
        {"threads call side by side", threadsSideBySide},
        {"large own buffers are read and written in place", largeOwnBuffersInPlace},
        {"a segment the surrogate cannot map", aSegmentTheSurrogateCannotMap},
        {"calls after the surrogate ended, and the next generation", callsAfterTheSurrogateEnded},
        {"restarts pause after three ends", restartsPauseAfterThreeEnds},
        {"the restarts property's values", restartLimits},
        {"the watchdog property's values", callTimeouts},
    };
    const int failed = checks::runAll(tests);
    std::printf("%zu tests, %d failed\n", std::size(tests), failed);
    return failed == 0 ? 0 : 1;
}
