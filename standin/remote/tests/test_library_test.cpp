// The 64-bit test library without a JVM: the journal's interface (journal.h) as the Java test
// kit's natives use it, over the stand-in in a surrogate started from here (argv[1]), with the
// proxy's calls in between. What the Java suite takes for granted and cannot see from where it
// stands: which side answers what, counts added up from both, the stale-use check made before a
// call leaves this process, and the control's bytes refused whole when they do not hold together.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bridge/api_address.h"
#include "journal.h"
#include "process_heap.h"
#include "quvwapi.h"
#include "remote/control_wire.h"
#include "remote/proxy.h"
#include "tests/checks.h"

namespace {

using standin::Bytes;
using standin::CallRecord;
using standin::Outcome;

#define CHECK_EQ(a, b)                                                                  \
    do {                                                                                \
        const long long a_ = static_cast<long long>(a), b_ = static_cast<long long>(b); \
        checks::report(a_ == b_, #a " == " #b, __LINE__,                                \
                       std::to_string(a_) + " vs " + std::to_string(b_));               \
    } while (0)

Bytes bytesOf(const char* text) { return Bytes(text, text + std::strlen(text)); }

STATUSINFO Fresh() {
    STATUSINFO status{};
    status.ulLength = sizeof status;
    return status;
}

// A heap text, freed: it stays in the heap's quarantine, poisoned.
char* FreedText() {
    auto* text = static_cast<char*>(ProcessHeapAlloc(16));
    std::strcpy(text, "gone");
    ProcessHeapFree(text);
    return text;
}

// Each call's arguments and memory arrive in the journal of the surrogate's stand-in, and each
// queued outcome answers its call there, in the order this thread sent them.
void journalAndOutcomesAcrossTheProcesses() {
    Outcome seven;
    seven.result = 7;
    CHECK(standin::enqueue("StoreLog", seven).empty());
    CHECK(standin::enqueue("StoreLog", Outcome{}).empty());
    CHECK_EQ(standin::pendingOutcomes(), 2);
    CHECK_EQ(StoreLog(3, "name", "a message"), 7);
    CHECK_EQ(StoreLog(4, nullptr, ""), 0);
    CHECK_EQ(standin::pendingOutcomes(), 0);

    const std::vector<CallRecord> calls = standin::calls();
    CHECK_EQ(calls.size(), 2u);
    if (calls.size() != 2) return;
    CHECK(calls[0].function == "StoreLog");
    CHECK(calls[0].values.size() == 3 && calls[0].values[0] == 3);
    CHECK(calls[0].memory.size() == 3 && !calls[0].memory[0] &&
          calls[0].memory[1] == bytesOf("name") && calls[0].memory[2] == bytesOf("a message"));
    CHECK(!calls[1].memory[1] && calls[1].memory[2] == Bytes{});
    CHECK(!calls[0].buffers);
}

// What enqueue refuses, it refuses there, with its reason; a mistake found at call time is
// raised once.
void refusalsAndMistakesComeBack() {
    CHECK(standin::enqueue("ZamNoSuchFunction", Outcome{}) ==
          "no native function ZamNoSuchFunction");
    Outcome past;
    past.patches.push_back(standin::makePatch(4, sizeof(ATTRVALUE) - 4, Bytes(8, 1)));
    CHECK(standin::enqueue("ZamRedefineFolderAttrs", past).empty());
    FOLDERKEY folder{};
    folder.ulLength = sizeof folder;
    ATTRVALUE attrs[1] = {};
    STATUSINFO status = Fresh();
    ZamRedefineFolderAttrs(0, &folder, 1, attrs, "why", nullptr, &status);
    const std::string mistake = standin::takeMistakes();
    CHECK(mistake.find("ZamRedefineFolderAttrs argument 4: patch up to byte") != std::string::npos);
    CHECK(standin::takeMistakes().empty());
}

// A list lent in the surrogate comes with the reply and goes back there; the stand-in's counts of
// lent blocks and hand-backs are its own.
void lentBlocksAreCountedWhereTheyAreLent() {
    Outcome found;
    found.list = Bytes(2 * sizeof(FOLDERINFO), 'F');
    found.count = 2;
    CHECK(standin::enqueue("ZamFindFolders", found).empty());
    INDEXVALUE criterion{};
    criterion.ulLength = sizeof criterion;
    STATUSINFO status = Fresh();
    CHECK_EQ(ZamFindFolders(0, 0, &criterion, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                            &status),
             0);
    CHECK_EQ(status.usCount1, 2u);
    const unsigned char* list = LentList(status.pRetVals1);
    CHECK(list != nullptr && list[0] == 'F' && list[2 * sizeof(FOLDERINFO) - 1] == 'F');
    CHECK_EQ(standin::liveApiBlocks(), 1);
    STATUSINFO released = Fresh();
    ZamFreeResource(0, AsResource(status.pRetVals1), &released);
    CHECK_EQ(standin::liveApiBlocks(), 0);
    CHECK(standin::handedBack() == std::vector<int>{2 * static_cast<int>(sizeof(FOLDERINFO))});
}

// The heap is this process's: its counts are answered here, and the bad releases of both sides
// add up.
void heapHereReleasesFromBoth() {
    void* block = ProcessHeapAlloc(24);
    CHECK_EQ(standin::liveHeapBlocks(), 1);
    CHECK(standin::heapAllocationSizes() == std::vector<int>{24});
    ProcessHeapFree(block);
    CHECK_EQ(standin::liveHeapBlocks(), 0);
    standin::failHeapAllocation(1);
    CHECK(ProcessHeapAlloc(8) == nullptr);
    CHECK_EQ(standin::failedHeapAllocations(), 1);

    int foreign = 0;
    ProcessHeapFree(&foreign);  // refused by the heap here
    STATUSINFO status = Fresh();
    ZamFreeResource(0, AsResource(AddressFromValue(0x12340000)), &status);  // by the stand-in
    CHECK_EQ(standin::badReleases(), 2);
    standin::reset();
    CHECK_EQ(standin::badReleases(), 0);
    CHECK_EQ(standin::failedHeapAllocations(), 0);
}

// A pointer argument in a freed heap block is seen here, before its bytes are copied into the
// message: texts, records and a DOCBUFFER's own buffers. reset() forgets the count.
void staleUsesAreFoundBeforeTheCallLeaves() {
    char* gone = FreedText();
    StoreLog(0, gone, "fresh");
    CHECK_EQ(standin::staleUses(), 1);

    auto* status = static_cast<STATUSINFO*>(ProcessHeapAlloc(sizeof(STATUSINFO)));
    *status = Fresh();
    ProcessHeapFree(status);
    WriteLog(status, "name", "message");
    CHECK_EQ(standin::staleUses(), 2);

    void* content = ProcessHeapAlloc(32);
    ProcessHeapFree(content);
    uint8_t live[16] = {};
    for (void* buffer : {static_cast<void*>(live), content}) {
        DOCBUFFER doc{};
        doc.ulLength = sizeof doc;
        doc.LocOpts = ZAM_LOC_CALLER_BUFFERS;
        doc.pBuffer = OwnAddress(buffer, 16);
        doc.ulBuflen = 16;
        STATUSINFO fresh = Fresh();
        ZamGetDocument(0, "QD00000001", 1, nullptr, nullptr, 0, 0, 0, 0, &doc, nullptr, &fresh);
    }
    CHECK_EQ(standin::staleUses(), 3);  // the freed buffer only

    std::thread([] { StoreLog(0, FreedText(), "on another thread"); }).join();
    CHECK_EQ(standin::staleUses(), 4);
    standin::reset();
    CHECK_EQ(standin::staleUses(), 0);
}

// The layouts are the stand-in's, the records it patches.
void layoutsComeFromTheStandIn() {
    const std::string layouts = standin::describeLayouts();
    CHECK(layouts.find("record STATUSINFO 72\n") != std::string::npos);
    CHECK(layouts.find("function ZamFindFolders FOLDERINFO\n") != std::string::npos);
}

// ---- the bytes of the control, on their own ----

CallRecord SampleCall() {
    CallRecord call;
    call.function = "ZamGetDocument";
    call.values = {1, -2, int64_t{1} << 40};
    call.memory = {std::nullopt, Bytes{}, bytesOf("text")};
    call.buffers = std::array<std::optional<Bytes>, 3>{bytesOf("content"), std::nullopt, Bytes{}};
    return call;
}

bool sameCall(const CallRecord& a, const CallRecord& b) {
    return a.function == b.function && a.values == b.values && a.memory == b.memory &&
           a.buffers == b.buffers;
}

// Every field comes back as it went; every shorter answer, and every answer with a byte more, is
// refused whole.
void answersThatDoNotHoldTogetherAreRefused() {
    namespace wire = standin::wire;
    const Bytes full = wire::encodeAnswer<wire::Calls>({{SampleCall(), CallRecord{}}});
    wire::Calls::AnswerType back;
    std::string why;
    CHECK(wire::readAnswer<wire::Calls>(full, &back, &why));
    CHECK(std::get<0>(back).size() == 2 && sameCall(std::get<0>(back)[0], SampleCall()) &&
          sameCall(std::get<0>(back)[1], CallRecord{}));
    int accepted = 0;
    for (std::size_t n = 0; n < full.size(); ++n)
        if (wire::readAnswer<wire::Calls>(Bytes(full.begin(), full.begin() + n), &back, &why))
            ++accepted;
    Bytes longer = full;
    longer.push_back(0);
    if (wire::readAnswer<wire::Calls>(longer, &back, &why)) ++accepted;
    CHECK_EQ(accepted, 0);

    // A count larger than the bytes left fails before anything is made for it.
    Bytes huge = wire::encodeAnswer<wire::HandedBack>({{}});
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    wire::HandedBack::AnswerType sizes;
    CHECK(!wire::readAnswer<wire::HandedBack>(huge, &sizes, &why));
    // A bool is 0 or 1.
    Bytes flag = wire::encodeAnswer<wire::OpenArchive>({true});
    flag[4] = 2;
    wire::OpenArchive::AnswerType opened;
    CHECK(!wire::readAnswer<wire::OpenArchive>(flag, &opened, &why));
    // The stand-in's failure comes with its reason.
    wire::Reset::AnswerType none;
    CHECK(!wire::readAnswer<wire::Reset>(wire::encodeFailure("no memory"), &none, &why) &&
          why == "no memory");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: test_library_test <surrogate>\n");
        return 2;
    }
    unsetenv("QUVWAPI_ARCHIVE");
    unsetenv("QUVWAPI_LOG");
    std::string error;
    if (!StartSurrogateAt(argv[1], &error)) {
        std::fprintf(stderr, "test_library_test: %s\n", error.c_str());
        return 1;
    }
    const checks::Test tests[] = {
        {"the journal and the outcomes across the processes", journalAndOutcomesAcrossTheProcesses},
        {"refusals and mistakes come back", refusalsAndMistakesComeBack},
        {"lent blocks are counted where they are lent", lentBlocksAreCountedWhereTheyAreLent},
        {"the heap here, releases from both sides", heapHereReleasesFromBoth},
        {"stale uses are found before the call leaves", staleUsesAreFoundBeforeTheCallLeaves},
        {"the layouts come from the stand-in", layoutsComeFromTheStandIn},
        {"answers that do not hold together are refused", answersThatDoNotHoldTogetherAreRefused},
    };
    const int failed = checks::runAll(tests, standin::reset);
    std::printf("%zu tests, %d failed\n", std::size(tests), failed);
    return failed == 0 ? 0 : 1;
}
