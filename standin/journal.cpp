#include "journal.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>

#include "archive/archive.h"
#include "poison.h"
#include "quarantine.h"

namespace standin {
namespace {

// One lock for the journal, the queues and the lent blocks: a call is journalled, releases and
// gets its outcome as one step, so concurrent callers never see each other's half-applied state.
std::mutex stateMutex;
std::vector<CallRecord> journal;
std::deque<Outcome> queues[kFunctionCount];

struct Lent {
    std::size_t size;
    void* mapping;
    std::size_t length;
    bool standing = false;  // a quiet outcome's block: kept for its next call when it comes back
};
std::unordered_map<void*, Lent> lent;  // by the block's address
// Standing blocks handed back and waiting for their outcome's next call.
std::unordered_map<void*, Lent> idle;
bool quietMode = false;
bool strictMode = false;

// The crash armed (armCrash): the calls of `function` (any when empty) still to come before it.
struct CrashHook {
    std::string function;
    int32_t left = 0;  // 0: none armed
    uint32_t how = 0;
    bool after = false;
};
CrashHook crashHook;

enum class CrashWhen { Never, Before, After };

// Whether this call is the one the hook waits for, and when it ends the process, how.
CrashWhen crashDue(const Signature& sig, uint32_t* how) {
    std::lock_guard<std::mutex> lock(stateMutex);
    if (crashHook.left == 0) return CrashWhen::Never;
    if (!crashHook.function.empty() && crashHook.function != sig.name) return CrashWhen::Never;
    if (crashHook.left > 1) {
        --crashHook.left;
        return CrashWhen::Never;
    }
    // A hang stays armed for the calls after it.
    *how = crashHook.how;
    if (crashHook.how != kCrashHang) crashHook.left = 0;
    return crashHook.after ? CrashWhen::After : CrashWhen::Before;
}

[[noreturn]] void hang() {
    for (;;) pause();
}

[[noreturn]] void crash(uint32_t how) {
    if (how == kCrashHang) hang();
    // A crash made on purpose leaves no core file behind.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    switch (how) {
        case kCrashAbort:
            std::abort();
        case kCrashSegv:
            raise(SIGSEGV);
            break;
        case kCrashKill:
            raise(SIGKILL);
            break;
        default:
            break;
    }
    _exit(kCrashExitCode);
}

// What strict mode lets through unscripted: a lent block's hand-back, and the log lines.
bool answersUnscripted(const Signature& sig) {
    const std::string name = sig.name;
    return name == "ZamFreeResource" || name == "StoreLog" || name == "WriteLog";
}

// A lent block's mapping goes, poison and all: the next mapping there is someone else's.
void unmapLent(void* mapping, std::size_t length) {
    unpoison(mapping, length);
    munmap(mapping, length);
}
std::vector<int> handedBackSizes;      // in the order the blocks came back
// Blocks handed back stay mapped, poisoned, for a while. The longest lists are tens of MiB; as
// the newest always stays, a limit of a few MiB still catches a stale pointer into one.
Quarantine returnedBlocks{1024, std::size_t{16} << 20,
                      [](const Freed& block) { unmapLent(block.base, block.length); }};
std::atomic<int> badReleaseCount{0};
std::atomic<int> staleUseCount{0};

std::mutex mistakeMutex;
std::string firstMistake;
int mistakeCount = 0;

std::size_t indexOfSignature(const Signature& sig) {
    return static_cast<std::size_t>(&sig - kFunctions);
}

// Each block ends its own mapping, right before a page that cannot be touched, so that a read
// past its end (rounded up to 4 bytes, as the records are) faults at once. A block of no bytes
// is the guard page's address: an address of its own, with nothing to read.
void* lend(const Bytes& bytes) {
    static const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t used = (bytes.size() + 3) / 4 * 4;
    const std::size_t dataPages = (used + page - 1) / page;
    const std::size_t length = (dataPages + 1) * page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    uint8_t* guard = static_cast<uint8_t*>(mapping) + dataPages * page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(mapping, length);
        throw std::bad_alloc();
    }
    uint8_t* block = guard - used;
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    poison(block + bytes.size(), used - bytes.size());
    try {
        lent.emplace(block, Lent{bytes.size(), mapping, length});
    } catch (...) {
        munmap(mapping, length);
        throw;
    }
    return block;
}

// In quiet mode, the block of `outcome`'s `slot`: the one made at an earlier call when it has
// come back, or a new one that stands from now on. Otherwise a new block, as lend().
void* lendFor(const Outcome& outcome, std::size_t slot, const Bytes& bytes) {
    if (!quietMode) return lend(bytes);
    if (outcome.standing.size() <= slot) outcome.standing.resize(slot + 1, nullptr);
    void*& kept = outcome.standing[slot];
    if (auto back = idle.find(kept); kept != nullptr && back != idle.end()) {
        lent.emplace(kept, back->second);
        idle.erase(back);
        return kept;
    }
    kept = lend(bytes);
    lent.at(kept).standing = true;
    return kept;
}

void release(void* block) {
    if (block == nullptr) return;
    auto it = lent.find(block);
    if (it == lent.end()) {
        ++badReleaseCount;
        return;
    }
    const Lent given = it->second;
    lent.erase(it);
    if (given.standing) {
        idle.emplace(block, given);
        return;
    }
    handedBackSizes.push_back(static_cast<int>(given.size));
    hold(returnedBlocks, block, Freed{given.size, given.mapping, given.length});
}

// With the heap held: the bytes from `p` to the end of the freed block it lies in, a heap block
// or a lent one handed back; nullopt for memory in use.
std::optional<std::size_t> freedRoom(const void* p) {
    if (p == nullptr) return std::nullopt;
    if (auto room = roomAt(returnedBlocks, p)) return room;
    return freedHeapRoom(p);
}

std::optional<Bytes> bytesAt(const void* from, std::size_t size) {
    if (from == nullptr) return std::nullopt;
    const auto* p = static_cast<const uint8_t*>(from);
    return Bytes(p, p + size);
}

// The memory of a pointer argument, `size` bytes of it. One in a freed block is a stale use, and
// is read only up to that block's end.
std::optional<Bytes> readMemory(const void* p, std::size_t size) {
    if (const auto room = freedRoom(p)) {
        ++staleUseCount;
        size = std::min(size, *room);
        const Unpoisoned open(p, size);
        return bytesAt(p, size);
    }
    return bytesAt(p, size);
}

// A text without its zero byte. In a freed block the poison has no zero byte: the block ends it.
std::optional<Bytes> readText(const void* p) {
    if (p == nullptr) return std::nullopt;
    const auto* text = static_cast<const char*>(p);
    if (const auto room = freedRoom(p)) {
        ++staleUseCount;
        const Unpoisoned open(text, *room);
        const void* end = std::memchr(text, '\0', *room);
        return bytesAt(text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : *room);
    }
    return bytesAt(text, std::strlen(text));
}

// How many bytes the memory of a pointer argument has; 0 where it is none of the stand-in's
// business (texts are input, reserved pointers and addresses are never dereferenced).
std::size_t knownSize(const Param& a, const RawArg* args) {
    switch (a.kind) {
        case Kind::Memory:
        case Kind::DocBuffer:
        case Kind::Status:
            return a.size;
        case Kind::AttrList:
            return static_cast<std::size_t>(args[a.size - 1].value) * sizeof(ATTRVALUE);
        default:
            return 0;
    }
}

// Bytes a patch writes where it lands: its own, the address of the block it lends, or the
// pointer it copies.
int64_t written(const Patch& p) {
    return p.block || p.from >= 0 ? int64_t{sizeof(void*)} : static_cast<int64_t>(p.bytes.size());
}

bool writable(Kind kind) {
    return kind == Kind::Memory || kind == Kind::DocBuffer || kind == Kind::Status ||
           kind == Kind::AttrList;
}

CallRecord capture(const Signature& sig, const RawArg* args) {
    CallRecord call;
    call.function = sig.name;
    const std::size_t n = argCount(sig);
    call.values.reserve(n);
    call.memory.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Param& a = sig.args[i];
        const RawArg& raw = args[i];
        call.values.push_back(raw.value);
        std::optional<Bytes> memory;
        switch (a.kind) {
            case Kind::Text:
                memory = readText(raw.pointer);
                break;
            case Kind::Memory:
            case Kind::Status:
            case Kind::AttrList:
                memory = readMemory(raw.pointer, knownSize(a, args));
                break;
            case Kind::DocBuffer:
                if (raw.pointer == nullptr) break;
                if (freedRoom(raw.pointer)) {
                    // Its buffer pointers are poison: what is left of the record, and no buffers.
                    memory = readMemory(raw.pointer, sizeof(DOCBUFFER));
                    call.buffers.emplace();
                } else {
                    memory = bytesAt(raw.pointer, sizeof(DOCBUFFER));
                    const auto* doc = static_cast<const DOCBUFFER*>(raw.pointer);
                    const ANNOTINFO& notes = doc->Annotations;
                    call.buffers = std::array<std::optional<Bytes>, 3>{
                        readMemory(doc->pBuffer, doc->ulBuflen),
                        readMemory(notes.pIdxBuffer, notes.ulIdxLength),
                        readMemory(notes.pObjBuffer, notes.ulObjLength)};
                }
                break;
            default:
                break;
        }
        call.memory.push_back(std::move(memory));
    }
    return call;
}

std::string checkPatch(const Signature& sig, const Patch& p) {
    const std::size_t n = argCount(sig);
    const std::string where = std::string(sig.name) + " argument " + std::to_string(p.argument);
    if (p.argument < 1 || static_cast<std::size_t>(p.argument) > n)
        return where + ": the function has " + std::to_string(n) + " arguments";
    const Param& a = sig.args[p.argument - 1];
    if (!writable(a.kind)) return where + " is no memory the archive writes";
    if (p.offset < 0) return where + ": negative offset";
    if (p.through < -1) return where + ": through must be -1 or an offset";
    if (p.from < -1) return where + ": from must be -1 or an offset";
    if (p.from >= 0 && (p.block || p.through >= 0 || !p.bytes.empty()))
        return where + ": a copy takes no bytes, block or through";
    if (a.kind == Kind::AttrList) return "";  // its size is known only at the call
    int64_t end = p.through >= 0 ? int64_t{p.through} + int64_t{sizeof(void*)}
                                 : int64_t{p.offset} + written(p);
    if (p.from >= 0) end = std::max(end, int64_t{p.from} + int64_t{sizeof(void*)});
    if (end > a.size)
        return where + ": writing up to byte " + std::to_string(end) + " of a " +
               std::to_string(a.size) + "-byte record";
    return "";
}

std::string check(const Signature& sig, const Outcome& o) {
    const bool hasStatus = argumentOf(sig, Kind::Status) >= 0;
    if ((o.status || o.list) && !hasStatus)
        return std::string(sig.name) + " has no STATUSINFO for a status or a list";
    if (o.status && o.status->size() > sizeof(STATUSINFO))
        return "a status of " + std::to_string(o.status->size()) + " bytes is longer than STATUSINFO";
    if (o.list && (o.count < 0 || o.count > 0xFFFF))
        return "a list count of " + std::to_string(o.count) + " does not fit usCount1";
    // The bridge reads count entries: a shorter list would have it read what is not there.
    if (o.list && uint64_t{o.list->size()} < uint64_t{sig.listEntry} * static_cast<uint64_t>(o.count))
        return std::string(sig.name) + ": a list of " + std::to_string(o.list->size()) +
               " bytes holds fewer than " + std::to_string(o.count) + " entries of " +
               std::to_string(sig.listEntry) + " bytes";
    for (const Patch& p : o.patches) {
        std::string why = checkPatch(sig, p);
        if (!why.empty()) return why;
    }
    return "";
}

std::string where(const Signature& sig, const Patch& p) {
    return std::string(sig.name) + " argument " + std::to_string(p.argument);
}

// Writes the patch at `to`; `bound` is the size of the memory, or unknown for caller memory
// reached through a pointer, which the test vouches for. Returns what was wrong, or "".
std::string writeAt(uint8_t* to, std::optional<std::size_t> bound, const Patch& p,
                    const Signature& sig, const Outcome& o, std::size_t slot) {
    const int64_t end = int64_t{p.offset} + written(p);
    if (bound && end > static_cast<int64_t>(*bound))
        return where(sig, p) + ": patch up to byte " + std::to_string(end) + " of " +
               std::to_string(*bound);
    if (p.block) {
        void* block = lendFor(o, slot, p.bytes);
        std::memcpy(to + p.offset, &block, sizeof block);
    } else if (!p.bytes.empty()) {
        std::memcpy(to + p.offset, p.bytes.data(), p.bytes.size());
    }
    return "";
}

// Outcomes write only into memory the caller still owns: writing into a freed block would cover
// the poison that the caller should read back.
std::string applyPatch(const Signature& sig, const RawArg* args, const Patch& p,
                       const Outcome& o, std::size_t slot) {
    const Param& a = sig.args[p.argument - 1];
    auto* memory = static_cast<uint8_t*>(args[p.argument - 1].pointer);
    if (memory == nullptr) return "";  // nothing to write into: the test sees what the bridge passed
    if (freedRoom(memory)) return "";  // counted when the call was journalled
    const std::size_t size = knownSize(a, args);
    if (p.from >= 0) {
        if (static_cast<std::size_t>(std::max(p.from, p.offset)) + sizeof(void*) > size)
            return where(sig, p) + ": copy past byte " + std::to_string(size);
        std::memmove(memory + p.offset, memory + p.from, sizeof(void*));
        return "";
    }
    if (p.through < 0) return writeAt(memory, size, p, sig, o, slot);
    if (static_cast<std::size_t>(p.through) + sizeof(void*) > size)
        return where(sig, p) + ": no pointer at offset " + std::to_string(p.through);
    void* target;
    std::memcpy(&target, memory + p.through, sizeof target);
    if (target == nullptr) return "";
    if (freedRoom(target)) {
        // A DOCBUFFER's buffers were counted with the call; a pointer in any other record is
        // seen only here.
        if (a.kind != Kind::DocBuffer) ++staleUseCount;
        return "";
    }
    return writeAt(static_cast<uint8_t*>(target), std::nullopt, p, sig, o, slot);
}

// A part that cannot be carried out is recorded and skipped; the rest still applies.
void apply(const Signature& sig, const RawArg* args, const Outcome& o) {
    const int at = argumentOf(sig, Kind::Status);
    auto* status = at >= 0 ? static_cast<STATUSINFO*>(args[at].pointer) : nullptr;
    if (status != nullptr && !freedRoom(status)) {
        // The length field is the caller's: the archive reads it and never writes it.
        if (o.status && o.status->size() > sizeof status->ulLength)
            std::memcpy(reinterpret_cast<uint8_t*>(status) + sizeof status->ulLength,
                        o.status->data() + sizeof status->ulLength,
                        o.status->size() - sizeof status->ulLength);
        if (o.list) {
            try {
                status->pRetVals1 = lendFor(o, 0, *o.list);
                status->usCount1 = static_cast<uint16_t>(o.count);
            } catch (const std::bad_alloc&) {
                recordMistake(sig.name, "no memory to lend the list");
            }
        }
    }
    for (std::size_t i = 0; i < o.patches.size(); ++i) {
        const Patch& p = o.patches[i];
        try {
            const std::string why = applyPatch(sig, args, p, o, i + 1);
            if (!why.empty()) recordMistake(nullptr, why.c_str());
        } catch (const std::bad_alloc&) {
            recordMistake(sig.name, "no memory to carry out a patch");
        }
    }
}

}  // namespace

void recordMistake(const char* function, const char* what) noexcept {
    std::lock_guard<std::mutex> lock(mistakeMutex);
    if (mistakeCount++ > 0) return;  // the first one is the one to fix
    try {
        firstMistake = function != nullptr ? std::string(function) + ": " + what : what;
    } catch (...) {
        firstMistake.clear();  // takeMistakes still tells that something went wrong
    }
}

std::string takeMistakes() {
    std::lock_guard<std::mutex> lock(mistakeMutex);
    if (mistakeCount == 0) return "";
    std::string what = firstMistake.empty() ? "a call could not carry out its outcome" : firstMistake;
    if (mistakeCount > 1) what += " (and " + std::to_string(mistakeCount - 1) + " more)";
    firstMistake.clear();
    mistakeCount = 0;
    return what;
}

void countBadRelease() { ++badReleaseCount; }

namespace {

int handleCall(const Signature& sig, const RawArg* args, CallRecord* seen) {
    std::lock_guard<std::mutex> lock(stateMutex);
    const std::unique_lock<std::mutex> heap = holdHeap();
    const int staleBefore = staleUseCount;
    bool journalled = false;
    try {
        if (!quietMode) {
            journal.push_back(capture(sig, args));
            journalled = true;
        }
    } catch (const std::bad_alloc&) {
        recordMistake(sig.name, "no memory to journal the call");
    }
    if (seen != nullptr && journalled) {
        try {
            *seen = journal.back();
        } catch (const std::bad_alloc&) {
            *seen = CallRecord{};
        }
    }
    const int address = argumentOf(sig, Kind::Address);
    const bool released = address >= 0 && lent.count(args[address].pointer) > 0;
    if (address >= 0) release(args[address].pointer);
    std::deque<Outcome>& queue = queues[indexOfSignature(sig)];
    if (queue.empty()) {
        // An open archive answers what no outcome scripts, but never into freed memory.
        if (!archive::isOpen() || staleUseCount != staleBefore) {
            if (strictMode && !archive::isOpen() && !answersUnscripted(sig)) {
                recordMistake(sig.name, "called with no outcome queued and no archive open "
                                        "(strict mode: queue one with StandIn.enqueue)");
            }
            return 0;
        }
        if (journalled && !archive::keepsJournal()) journal.pop_back();
        return archive::answer(sig, args, lend, released);
    }
    if (quietMode) {
        apply(sig, args, queue.front());
        return queue.front().result;
    }
    const Outcome outcome = std::move(queue.front());
    queue.pop_front();
    apply(sig, args, outcome);
    return outcome.result;
}

}  // namespace

int handle(const Signature& sig, const RawArg* args, CallRecord* seen) {
    uint32_t how = 0;
    const CrashWhen when = crashDue(sig, &how);
    if (when == CrashWhen::Before) crash(how);
    const int result = handleCall(sig, args, seen);
    if (when == CrashWhen::After) crash(how);
    return result;
}

std::string armCrash(const std::string& function, int32_t nth, uint32_t how, bool after) {
    if (!function.empty() && indexOf(function.c_str()) == kFunctionCount)
        return "no native function " + function;
    if (nth < 1) return "the call to crash in is counted from 1, not " + std::to_string(nth);
    if (how < kCrashAbort || how > kCrashHang) return "no way to crash " + std::to_string(how);
    std::lock_guard<std::mutex> lock(stateMutex);
    crashHook = CrashHook{function, nth, how, after};
    return "";
}

void reset() {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        archive::close();
        journal.clear();
        for (auto& queue : queues) queue.clear();
        for (auto& block : lent) unmapLent(block.second.mapping, block.second.length);
        lent.clear();
        for (auto& block : idle) unmapLent(block.second.mapping, block.second.length);
        idle.clear();
        quietMode = false;
        strictMode = false;
        crashHook = CrashHook{};
        handedBackSizes.clear();
        releaseAll(returnedBlocks);
        badReleaseCount = 0;
        staleUseCount = 0;
    }
    {
        std::lock_guard<std::mutex> lock(mistakeMutex);
        firstMistake.clear();
        mistakeCount = 0;
    }
    resetHeap();
}

std::string enqueue(const std::string& function, Outcome outcome) {
    const std::size_t index = indexOf(function.c_str());
    if (index == kFunctionCount) return "no native function " + function;
    std::string why = check(kFunctions[index], outcome);
    if (!why.empty()) return why;
    std::lock_guard<std::mutex> lock(stateMutex);
    queues[index].push_back(std::move(outcome));
    return "";
}

std::vector<CallRecord> calls() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return journal;
}

int liveApiBlocks() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return static_cast<int>(lent.size());
}

int badReleases() { return badReleaseCount; }

std::vector<int> handedBack() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return handedBackSizes;
}

int staleUses() { return staleUseCount; }

bool openArchive(const std::string& path) {
    std::lock_guard<std::mutex> lock(stateMutex);
    return archive::open(path, false);
}

void closeArchive() {
    std::lock_guard<std::mutex> lock(stateMutex);
    archive::close();
}

void setStrict(bool on) {
    std::lock_guard<std::mutex> lock(stateMutex);
    strictMode = on;
}

void checkpointArchiveAtExit() {
    std::lock_guard<std::mutex> lock(stateMutex);
    archive::checkpoint("exit");
}

void setQuiet(bool on) {
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        quietMode = on;
    }
    setHeapQuiet(on);
}

int pendingOutcomes() {
    std::lock_guard<std::mutex> lock(stateMutex);
    std::size_t n = 0;
    for (const auto& queue : queues) n += queue.size();
    return static_cast<int>(n);
}

}  // namespace standin
