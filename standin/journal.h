// The stand-in's state and its internal interface: the journal of calls, the queued outcomes,
// the blocks it lends and the counters. The Java control and the self-test both go through this.
#ifndef STANDIN_JOURNAL_H
#define STANDIN_JOURNAL_H

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quvwapi_calls.h"

namespace standin {

// The call table and the record layouts are the API's (include/), shared with the 64-bit
// bridge's marshalling.
using quvwapi::argCount;
using quvwapi::argumentOf;
using quvwapi::FieldInfo;
using quvwapi::FieldType;
using quvwapi::fits;
using quvwapi::indexOf;
using quvwapi::Kind;
using quvwapi::kFunctionCount;
using quvwapi::kFunctions;
using quvwapi::kRecords;
using quvwapi::Param;
using quvwapi::RecordInfo;
using quvwapi::Signature;

using Bytes = std::vector<uint8_t>;

// Bytes written into the memory a pointer argument points to (see Patch.java).
struct Patch {
    int argument = 0;  // 1-based
    int offset = 0;
    Bytes bytes;
    bool block = false;  // lend a block holding `bytes`, write its address instead
    int through = -1;    // >= 0: follow the pointer stored here first
    // >= 0: copy the 4 bytes at this offset to `offset` instead, in the argument's own memory,
    // as it stands after the patches before this one (a pointer the archive moves or repeats)
    int from = -1;
};

// A patch of `bytes` at `offset` of the memory of `argument`, lent as a block or written
// through a pointer when asked.
inline Patch makePatch(int argument, int offset, Bytes bytes, bool block = false, int through = -1) {
    Patch p;
    p.argument = argument;
    p.offset = offset;
    p.bytes = std::move(bytes);
    p.block = block;
    p.through = through;
    return p;
}

// What one call of a function does (see Outcome.java).
struct Outcome {
    int result = 0;
    std::optional<Bytes> status;  // over the STATUSINFO, its length field kept
    std::optional<Bytes> list;    // lent; usCount1 = count, pRetVals1 = its address
    int count = 0;
    std::vector<Patch> patches;
    // Quiet mode: the blocks this outcome lends, made at its first call and lent again each time
    // they have come back (slot 0 the list, 1 + i patch i).
    mutable std::vector<void*> standing;
};

// One journalled call (see Call.java).
struct CallRecord {
    std::string function;
    std::vector<int64_t> values;
    std::vector<std::optional<Bytes>> memory;  // nullopt: no memory (a value, null, reserved)
    // For a call with a non-null DOCBUFFER: pBuffer, pIdxBuffer, pObjBuffer.
    std::optional<std::array<std::optional<Bytes>, 3>> buffers;
};

// Forgets the journal, the queues, the counters, the recorded mistakes and the injected heap
// fault. Blocks still lent are freed; heap blocks still live are no longer counted, and freeing
// them later is no fault. Freed blocks leave their quarantines.
void reset();

// Quiet mode, for benchmarks: no journal, no record of sizes, no quarantine or poison fill; the
// outcome at the head of each queue stands for every call of its function, and the blocks it
// lends are made once and lent again once handed back, so that nothing is copied per call. The
// counters of live blocks and bad releases still count. reset() ends it.
void setQuiet(bool on);

// Strict mode, for tests of a user's code: a Zam function called with nothing queued and no
// archive open (the hand-back of a lent block and the log functions aside) still returns 0, and
// is recorded as a mistake that the next control call raises, naming the function. reset() ends it.
void setStrict(bool on);
void setHeapQuiet(bool on);

// Queues an outcome for the next call of `function`. Returns why it was refused (an unknown
// function, a patch that can never apply, a list shorter than its count, ...) or an empty text.
std::string enqueue(const std::string& function, Outcome outcome);

// The journal since the last reset, in call order.
std::vector<CallRecord> calls();

int liveApiBlocks();
int badReleases();
// Pointer arguments that lay in a freed heap block or in a lent block already handed back.
int staleUses();
// Outcomes queued and not yet used, over all functions.
int pendingOutcomes();
int liveHeapBlocks();
void failHeapAllocation(int nth);
// Every allocation from the nth next on fails, until reset() or failHeapAllocation(0).
void failHeapAllocationsFrom(int nth);
// Allocations made to fail since reset().
int failedHeapAllocations();
// The sizes of the lent blocks handed back since reset(), in the order they came back.
std::vector<int> handedBack();
// The sizes of the heap blocks taken since reset(), in the order they were taken.
std::vector<int> heapAllocationSizes();

// Archive mode (archive/archive.h): calls that no outcome scripts are answered from the
// archive at `path`, made from the sample archive where no file is. False when the file cannot
// be used; every call then answers 3009 until the archive is closed. reset() closes it too.
bool openArchive(const std::string& path);
void closeArchive();
// At process exit: the open archive's write-ahead log is emptied into its file, which stays open
// for the threads that may still be calling.
void checkpointArchiveAtExit();

// A test hook for the process the stand-in runs in: it ends, as `how` says (kCrash...), at the
// nth next call (from 1) of `function`, or of any function when `function` is empty; before the
// call is carried out, or with `after` once it has been (a store committed), before it returns.
// kCrashHang does not end it: that call, and every later one of `function`, sleeps until the
// process is ended from outside, as calls to a server that stopped answering would.
// Only for a stand-in in a process of its own, the surrogate's, whose end the bridge survives:
// journal_remote.cpp sends it there, where control_serve.cpp arms it; in-process the Java
// control refuses it, as it would end the JVM. Returns why it was refused (an unknown function
// or way, an nth below 1) or an empty text. reset() disarms it.
constexpr uint32_t kCrashAbort = 1;    // abort(): SIGABRT
constexpr uint32_t kCrashSegv = 2;     // SIGSEGV
constexpr uint32_t kCrashKill = 3;     // SIGKILL
constexpr uint32_t kCrashExit = 4;     // _exit(kCrashExitCode), no exit handlers run
constexpr uint32_t kCrashHang = 5;     // the call never returns
constexpr int kCrashExitCode = 77;
std::string armCrash(const std::string& function, int32_t nth, uint32_t how, bool after);

// What went wrong carrying out outcomes since this was last asked (a patch out of range of the
// memory it lands in, ...), as one text; empty when nothing did. Asking clears it.
std::string takeMistakes();

// The records and the functions as lines of text, for the Java side (StandIn.layouts):
//   record NAME SIZE, then its fields: field NAME OFFSET SIZE TYPE [RECORD COUNT]
//   function NAME [LISTRECORD], then its arguments: arg KIND SIZE [RECORD [COUNT]]
std::string describeLayouts();

// ---- used by the exported functions ----

// An argument as the native function received it.
struct RawArg {
    int64_t value;  // the integer, or the address of a pointer
    void* pointer;  // null for integers
};

// Journals the call, releases what ZamFreeResource gives back, applies the next queued outcome
// and returns its result. `args` holds argCount(sig) entries. With `seen`, a copy of the
// journalled call goes there too (left empty when there was no memory for it).
int handle(const Signature& sig, const RawArg* args, CallRecord* seen = nullptr);

// A part of an outcome that a call could not carry out: kept for the next control call to
// report, as stopping the process would take a test's whole JVM with it.
void recordMistake(const char* function, const char* what) noexcept;

void countBadRelease();
void resetHeap();

// The heap's lock. A call holds it while it reads and writes its arguments' memory, so that no
// freed block leaves the quarantine, really freed, under it.
std::unique_lock<std::mutex> holdHeap();
// With the heap held: the bytes from `p` to the end of the freed heap block it lies in, or
// nullopt when it lies in none.
std::optional<std::size_t> freedHeapRoom(const void* p);

}  // namespace standin

#endif  // STANDIN_JOURNAL_H
