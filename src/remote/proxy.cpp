// The native API in the 64-bit bridge. Each of the 23 functions writes its arguments as the
// call's message (marshal.h) straight into the calling thread's channel to the surrogate, sends
// it and writes the reply back into the caller's memory; nothing here tells one function from
// another. The frame's hints (call_hints.h) save the waits for the calls whose results the
// bridge never reads: the start line goes with the call after it, in one request, and the end
// line and the private hand-backs are posted, their replies collected before the thread's next
// message. A Java call thus takes one round trip.
//
// A thread's channel is made at its first call and served by a surrogate thread of its own
// (or, with the threads property, by the surrogate's one thread), so calls from different
// threads run side by side, as they do in-process, and a thread's calls always reach the
// library on the same thread. It ends with the thread.
//
// What the library lends stays in the surrogate: the bridge holds its addresses, as numbers of
// that process. A lent list comes with the reply and is read in place in the channel until the
// bridge hands it back; lent content is fetched when the bridge delivers it, after the Java
// array exists. The bridge's own buffers are named in the records by numbers of their own
// (OwnAddress), in a range that no process maps, so that they are never taken for lent memory;
// a large one lies in a segment the surrogate maps too (shared_buffers.h), and the library reads
// and writes it in place instead of a copy.
//
// When the surrogate cannot be reached, or its reply does not hold together, a call returns
// ZAMJ_RC_SURROGATE_ENDED with the status saying whether it may have run, and of which
// generation the surrogate was; lent content that cannot all be read gives
// ZAMJ_RC_LENT_UNREADABLE. A surrogate that has ended is followed by another at the next call
// (its generation the next), within the restart limit; the session handles and lent addresses
// of an ended one are answered here, never sent to the next.
//
// Beside the stand-in's test library (remote/test_link.h), the proxy also carries the test
// kit's control messages on the calling thread's channel, and lets the library look at each
// call's pointer arguments before they are copied into the message.
#include "remote/proxy.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "bridge/api_address.h"
#include "bridge/call_hints.h"
#include "bridge/frame.h"
#include "bridge/scoped.h"
#include "quvwapi.h"
#include "quvwapi_calls.h"
#include "remote/marshal.h"
#include "remote/shared_buffers.h"
#include "remote/surrogate_files.h"
#include "remote/wide_text.h"
#include "remote/surrogate_link.h"
#include "remote/test_link.h"

// The test library's entry: null when the libquvwapi.so beside the bridge is not the test library.
#ifndef _WIN32
extern "C" __attribute__((weak)) QuvCheckArguments QuvJoinTestLibrary(QuvSendControl send,
                                                                       QuvForgetEnded forget);
#endif

namespace {

using quvwapi::argCount;
using quvwapi::argumentOf;
using quvwapi::indexOf;
using quvwapi::Kind;
using quvwapi::kFunctions;
using quvwapi::Signature;
using remote::Arg;
using remote::BridgeChannel;
using remote::ChannelResult;
using remote::Error;

// ulClientReas1 of a call that returns ZAMJ_RC_SURROGATE_ENDED; ulClientReas2 holds the
// generation of the surrogate meant: the first one started is 1, each one after it the next.
constexpr uint32_t kMayHaveRun = 1;  // it was sent: whether the library ran it is unknown
constexpr uint32_t kNotRun = 2;      // it never reached the library: safe to repeat
constexpr uint32_t kEndedIssuer = 3;  // a session or address of a surrogate that has ended
constexpr uint32_t kOverdue = 4;  // sent, and waited past the watchdog, which ended the surrogate

// How long an orderly exit waits for the surrogate to end itself.
constexpr int kEndMillis = 2000;

// The test library's check of pointer arguments, set once the first surrogate has started; null
// without the library.
QuvCheckArguments checkArguments = nullptr;

// Buffers of the bridge's own, by the number a record carries for each: a thread's calls name
// at most three at a time, so a few dozen recent ones always hold those of the call at hand.
constexpr std::size_t kOwnNumbers = 64;
struct OwnBuffer {
    const void* buffer = nullptr;
    uint32_t number = 0;
};

// A list the library lent: in place in the channel's reply until another message goes out,
// copied out then.
struct HeldList {
    uint32_t address = 0;  // 0: none
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool inPlace = false;
    std::vector<uint8_t> copy;
};

// What the thread's next call is to be (call_hints.h): sent and waited for, kept to go out
// with the call after it, or posted.
enum class Hint : uint8_t { None, Defer, Post };

// A posted call until its reply is collected: the function, and its arguments with copies of
// its memory, which the reply is checked against and written into: the caller's memory is no
// longer the call's by then.
struct PostedCall {
    std::size_t function = quvwapi::kFunctionCount;  // kFunctionCount: none out
    Arg args[quvwapi::kMaxArgs] = {};
    std::vector<uint8_t> memory[quvwapi::kMaxArgs];
};

struct ThreadChannel;

// Every thread's channel, for the test kit's control messages: a journal read on one thread must
// see the calls other threads made before, their posted end lines too (SettleAllPosted).
std::mutex registryLock;
std::vector<ThreadChannel*> registry;

struct ThreadChannel {
    ThreadChannel() {
        std::lock_guard<std::mutex> hold(registryLock);
        registry.push_back(this);
    }
    // Collects the posted reply before the channel leaves the registry: Java may see the thread
    // ended before its native part runs this.
    ~ThreadChannel();
    ThreadChannel(const ThreadChannel&) = delete;
    ThreadChannel& operator=(const ThreadChannel&) = delete;

    // Held by the thread while it uses its channel, and by another thread that collects the
    // channel's posted reply.
    std::mutex lock;
    // The surrogate the channel leads to, which lives at least as long as the channel, and its
    // generation: once that has ended, the thread's next call opens a channel to the next one.
    std::shared_ptr<remote::SurrogateLink> link;
    uint32_t generation = 0;
    std::unique_ptr<BridgeChannel> channel;
    HeldList list;
    OwnBuffer own[kOwnNumbers];
    std::size_t nextOwn = 0;
    Hint hint = Hint::None;
    PostedCall posted;
    // The first piece of lent content asked for ahead (PrefetchLent), its answer the posted
    // reply while the channel has sent nothing since (`requests`: calls and posts then).
    struct {
        uint32_t address = 0;
        uint32_t length = 0;
        uint32_t requests = 0;
    } prefetched;
};

thread_local ThreadChannel current;

void Complain(const char* function, const char* what, const char* why) {
    std::fprintf(stderr, "quvwjapi: %s: %s: %s\n", function, what, why);
}

void Tell(const std::string& what) { std::fprintf(stderr, "quvwjapi: %s\n", what.c_str()); }

// ---- the surrogate's generations ----
//
// One surrogate serves the process at a time. When it has ended, the next call that finds it so,
// on whichever thread, starts another of the same, the next generation, unless the restart
// limit holds it back; the call that started it tells the new one's library how the last one
// ended, in the library's log. A thread's channel leads to the generation it was opened with:
// once that one has ended, or the channel has gone out of use, the thread's next call drops the
// channel and opens one to the current generation. What the ended process had (its sessions,
// the blocks it lent, the posted calls it had not answered) ended with it.

long long MonotonicMillis() { return static_cast<long long>(remote::MonotonicNanos() / 1000000u); }

struct Surrogates {
    std::mutex lock;
    std::shared_ptr<remote::SurrogateLink> link;  // the current generation's
    uint32_t generation = 0;
    bool endTold = false;  // the current one has ended, and that is accounted for
    std::string lastEnd;   // how the last one ended, for the next one's log
    std::string executable;
    remote::LinkOptions options;
    RestartLimit limit;
    std::deque<long long> ends;  // when the recent ones ended or failed to start, oldest first
    bool paused = false;         // restarts held back by the limit, told once
};
// Made by StartSurrogateAt before any call can come, and never destroyed: threads may still call
// while the exit handlers run.
Surrogates* surrogates = nullptr;
// The current generation, which every call reads without the lock; 0 before the first start.
std::atomic<uint32_t> currentGeneration{0};

// What the call that starts a new surrogate does with it before any other thread can have it:
// the line for its log says how the last one ended.
using Started = std::function<void(const std::shared_ptr<remote::SurrogateLink>& link,
                                   const std::string& line)>;

// The surrogate of the current generation, another one started when it has ended and the limit
// allows; null when none is to be had. `*generation` is the generation meant (the ended one's
// when none is had); `tell` runs when this call started it.
std::shared_ptr<remote::SurrogateLink> CurrentSurrogate(uint32_t* generation,
                                                        const Started& tell) {
    Surrogates* s = surrogates;
    std::lock_guard<std::mutex> hold(s->lock);
    *generation = s->generation;
    if (s->link->Alive()) return s->link;
    const long long now = MonotonicMillis();
    if (!s->endTold) {
        s->endTold = true;
        s->ends.push_back(now);
        const remote::ChildExit exit = s->link->exitStatus();
        const bool watchdog =
            s->link->killedByWatchdog() && remote::EndedByKill(exit);
        s->lastEnd = "the surrogate of generation " + std::to_string(s->generation) +
                     " (process " + std::to_string(s->link->pid()) + ") ended: " +
                     (watchdog ? "killed by the watchdog after " +
                                     std::to_string(s->link->callTimeoutSeconds()) +
                                     " s without a reply to a call"
                               : remote::DescribeExit(exit));
        Tell(s->lastEnd);
    }
    const long long window = s->limit.seconds * 1000LL;
    while (!s->ends.empty() && now - s->ends.front() >= window) s->ends.pop_front();
    if (s->ends.size() >= s->limit.ends) {
        if (!s->paused) {
            Tell("no surrogate is started for a while: " + std::to_string(s->ends.size()) +
                 " ended within " + std::to_string(s->limit.seconds) + " s");
        }
        s->paused = true;
        return nullptr;
    }
    s->paused = false;
    std::string why;
    std::unique_ptr<remote::SurrogateLink> started =
        remote::SurrogateLink::Start(s->executable, s->options, &why);
    if (!started) {
        s->ends.push_back(now);
        Tell("another surrogate did not start: " + why);
        return nullptr;
    }
    // The exit handler ends the new one; the ended one goes with the last channel to it.
    remote::EndSurrogateAtExit(started.get(), kEndMillis);
    s->link = std::shared_ptr<remote::SurrogateLink>(started.release());
    remote::ForgetSharedSegments();
    s->endTold = false;
    *generation = ++s->generation;
    currentGeneration.store(s->generation, std::memory_order_release);
    const std::string restarted = s->lastEnd + "; generation " + std::to_string(s->generation) +
                                  " started (process " + std::to_string(s->link->pid()) + ")";
    Tell(restarted);
    tell(s->link, restarted);
    return s->link;
}

// ---- what the surrogates issued ----
//
// The session handles and the addresses of lent blocks that each generation gave, by number, so
// that a number of an ended one is answered here, not sent to a process that never issued it (a
// ZamFreeResource of an old address there would free whatever lies at it). A number the current
// generation issues again is its own from then on. Bounded: past kMaxIssued numbers, those of
// ended generations are forgotten first, and then no more are noted.

enum class Issue : uint64_t { Session = 0, Address = 1 };
constexpr std::size_t kMaxIssued = std::size_t{1} << 16;

std::mutex issuedLock;
std::unordered_map<uint64_t, uint32_t>* issued = new std::unordered_map<uint64_t, uint32_t>();

uint64_t IssueKey(Issue kind, uint32_t number) {
    return static_cast<uint64_t>(kind) << 32 | number;
}

void NoteIssued(Issue kind, uint32_t number, uint32_t generation) {
    if (number == 0 || (kind == Issue::Address && number >= remote::kFirstToken &&
                        number <= remote::kLastToken))
        return;
    std::lock_guard<std::mutex> hold(issuedLock);
    if (issued->size() >= kMaxIssued) {
        const uint32_t now = currentGeneration.load(std::memory_order_acquire);
        for (auto i = issued->begin(); i != issued->end();)
            i = i->second != now ? issued->erase(i) : std::next(i);
        if (issued->size() >= kMaxIssued) return;
    }
    (*issued)[IssueKey(kind, number)] = generation;
}

void ForgetIssued(Issue kind, uint32_t number, uint32_t generation) {
    std::lock_guard<std::mutex> hold(issuedLock);
    const auto found = issued->find(IssueKey(kind, number));
    if (found != issued->end() && found->second == generation) issued->erase(found);
}

// For the test library (test_link.h): what the ended generations issued, forgotten.
void ForgetEndedIssuers() {
    const uint32_t now = currentGeneration.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> hold(issuedLock);
    for (auto i = issued->begin(); i != issued->end();)
        i = i->second != now ? issued->erase(i) : std::next(i);
}

// The ended generation that issued `number`; 0 when it is no ended one's.
uint32_t EndedIssuerOf(Issue kind, uint32_t number) {
    const uint32_t now = currentGeneration.load(std::memory_order_acquire);
    if (now <= 1) return 0;  // none has ended and been followed yet
    std::lock_guard<std::mutex> hold(issuedLock);
    const auto found = issued->find(IssueKey(kind, number));
    return found != issued->end() && found->second != now ? found->second : 0;
}

// The ended generation that issued the call's session or the address it hands back; 0 when
// neither is an ended one's.
uint32_t EndedIssuer(const Signature& sig, const Arg* args) {
    const int session = argumentOf(sig, Kind::Session);
    const int address = argumentOf(sig, Kind::Address);
    uint32_t ended = 0;
    if (session >= 0)
        ended = EndedIssuerOf(Issue::Session, static_cast<uint32_t>(args[session].value));
    if (ended == 0 && address >= 0)
        ended = EndedIssuerOf(Issue::Address, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                                                  args[address].pointer)));
    return ended;
}

// A block handed back, sent: the number is no longer the generation's.
void NoteHandedBack(const Signature& sig, const Arg* args, uint32_t generation) {
    const int address = argumentOf(sig, Kind::Address);
    if (address >= 0)
        ForgetIssued(Issue::Address,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(args[address].pointer)),
                     generation);
}

// What a call that the library answered issued or ended: a session connected or disconnected,
// a block handed back, the addresses a reply carries in the status and the content records.
void NoteAnswered(std::size_t function, const Arg* args, int result, uint32_t generation) {
    const Signature& sig = kFunctions[function];
    if (argumentOf(sig, Kind::Address) >= 0) {
        NoteHandedBack(sig, args, generation);
        return;
    }
    const int statusArg = argumentOf(sig, Kind::Status);
    const auto* status =
        statusArg >= 0 ? static_cast<const STATUSINFO*>(args[statusArg].pointer) : nullptr;
    if (function == indexOf("ZamSessionConnect")) {
        if (result == 0 && status != nullptr)
            NoteIssued(Issue::Session, AddressValue(status->pRetVals1), generation);
        return;
    }
    if (function == indexOf("ZamSessionDisconnect")) {
        if (result == 0)
            ForgetIssued(Issue::Session, static_cast<uint32_t>(args[0].value), generation);
        return;
    }
    if (status != nullptr) {
        NoteIssued(Issue::Address, AddressValue(status->pRetVals1), generation);
        NoteIssued(Issue::Address, AddressValue(status->pRetVals2), generation);
    }
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const quvwapi::Param& a = sig.args[i];
        const auto* record = static_cast<const uint8_t*>(args[i].pointer);
        if (record == nullptr || a.direction != quvwapi::Direction::Both) continue;
        const auto note = [record, generation](const auto& fields) {
            for (const quvwapi::AddressField& field : fields) {
                uint32_t number;
                std::memcpy(&number, record + field.offset, sizeof number);
                NoteIssued(Issue::Address, number, generation);
            }
        };
        if (a.kind == Kind::DocBuffer) note(quvwapi::kDocBufferAddresses);
        if (a.kind == Kind::Memory && a.record != nullptr &&
            std::strcmp(a.record, "DOCOVERLAYS") == 0)
            note(quvwapi::kDocOverlaysAddresses);
    }
}

// ---- the thread's channel ----

void SettlePosted(ThreadChannel* t, BridgeChannel* channel);
void HoldList(ThreadChannel* t, const remote::LentList& lent);
void* NoOwnBuffers(uint32_t number);

// Drops the thread's channel with what lay in it: the list held in place, and a posted call
// whose reply nobody will read now.
void DropChannel(ThreadChannel* t) {
    HoldList(t, remote::LentList{});
    t->posted.function = quvwapi::kFunctionCount;
    t->channel.reset();
    t->link.reset();
}

// A line of the bridge's own in the library's log, kept to go out with the thread's next
// message: how the last surrogate ended, in the next one's log.
void LogLine(ThreadChannel* t, const std::string& line) {
    static const char kName[] = "quvwjapi";
    const Arg args[] = {remote::toArg(int32_t{ZAMJ_RC_SURROGATE_ENDED}), remote::toArg(kName),
                        remote::toArg(line.c_str())};
    uint32_t size = 0;
    ChannelResult added = ChannelResult::Ok;
    remote::encodeCall(
        indexOf("StoreLog"), args, NoOwnBuffers,
        [&](uint32_t bytes) -> uint8_t* {
            uint8_t* room = nullptr;
            added = t->channel->AddMessage(bytes, &room);
            return added == ChannelResult::Ok ? room : nullptr;
        },
        &size);
}

// The thread's channel, made at its first call and again once its surrogate has ended; null
// while no surrogate can give one (`t->generation` then says which generation was meant).
BridgeChannel* Channel(ThreadChannel* t, const char* function) {
    if (t->channel) {
        // A posted call's reply first: a surrogate that ended under it shows here, before this
        // call goes out to it. One of an ended generation is not waited for.
        const bool current = t->generation == currentGeneration.load(std::memory_order_acquire);
        if (current && t->channel->failure() == ChannelResult::Ok &&
            t->posted.function != quvwapi::kFunctionCount)
            SettlePosted(t, t->channel.get());
        if (current && t->channel->failure() == ChannelResult::Ok) return t->channel.get();
        DropChannel(t);
    }
    if (surrogates == nullptr) return nullptr;
    ChannelResult why = ChannelResult::Ok;
    std::unique_ptr<BridgeChannel> channel;
    bool opened = false;
    // A new surrogate's first channel is this thread's, and the line that tells how the last
    // one ended is the first its library gets: no other thread's message can come before it,
    // the failed calls' end lines included.
    std::shared_ptr<remote::SurrogateLink> link = CurrentSurrogate(
        &t->generation,
        [&](const std::shared_ptr<remote::SurrogateLink>& started, const std::string& line) {
            opened = true;
            channel = started->OpenChannel(&why);
            if (!channel) return;
            t->link = started;
            t->channel = std::move(channel);
            LogLine(t, line);
            BridgeChannel::Reply told;
            t->channel->Call(&told);  // a failure shows at the thread's next message
        });
    if (!link) return nullptr;
    if (!opened) channel = link->OpenChannel(&why);
    if (opened && t->channel) return t->channel.get();
    if (!channel) {
        Complain(function, "no channel to the surrogate", remote::Describe(why));
        return nullptr;
    }
    t->link = std::move(link);
    t->channel = std::move(channel);
    return t->channel.get();
}

// The list of the last reply, copied out of the channel before the next message writes over
// it; true when it could be (or did not have to be).
bool KeepList(ThreadChannel* t) {
    HeldList& list = t->list;
    if (list.address == 0 || !list.inPlace) return true;
    try {
        list.copy.assign(list.bytes, list.bytes + list.length);
    } catch (...) {
        list = HeldList{};
        return false;
    }
    list.bytes = list.copy.data();
    list.inPlace = false;
    return true;
}

// Holds the list a reply lent, in place; none ends the use of the one held.
void HoldList(ThreadChannel* t, const remote::LentList& lent) {
    HeldList& list = t->list;
    list.address = lent.bytes != nullptr ? lent.address : 0;
    list.bytes = lent.bytes;
    list.length = lent.length;
    list.inPlace = lent.bytes != nullptr;
    list.copy.clear();
}

// The status of a call that did not come back, and its result: `reason` as ulClientReas1, and
// the generation of the surrogate it was meant for.
int NotAnswered(std::size_t function, const Arg* args, uint32_t reason, uint32_t generation) {
    const int status = argumentOf(kFunctions[function], Kind::Status);
    if (status >= 0 && args[status].pointer != nullptr) {
        auto* record = static_cast<STATUSINFO*>(args[status].pointer);
        std::memset(record, 0, sizeof *record);
        record->ulLength = sizeof *record;
        record->ulClientRC = ZAMJ_RC_SURROGATE_ENDED;
        record->ulClientReas1 = reason;
        record->ulClientReas2 = generation;
    }
    return ZAMJ_RC_SURROGATE_ENDED;
}

void* OwnBufferAt(uint32_t number) {
    for (const OwnBuffer& own : current.own)
        if (own.buffer != nullptr && own.number == number) return const_cast<void*>(own.buffer);
    return nullptr;
}

// Whether the list the reply brought is exactly the one the applied status announces: the
// status now lies in the caller's memory, which only this thread writes.
bool ListMatchesStatus(const Signature& sig, const Arg* args, const remote::LentList& list) {
    const int status = argumentOf(sig, Kind::Status);
    const auto* record =
        status >= 0 ? static_cast<const STATUSINFO*>(args[status].pointer) : nullptr;
    if (sig.listEntry == 0 || record == nullptr || IsNull(record->pRetVals1))
        return list.bytes == nullptr;
    return list.bytes != nullptr && list.address == AddressValue(record->pRetVals1) &&
           list.length == uint32_t{record->usCount1} * sig.listEntry;
}

// A posted call names no buffer of the bridge's own (TakeHint), and its reply may be collected
// on another thread than the one that made it.
void* NoOwnBuffers(uint32_t /*number*/) { return nullptr; }

// Collects the reply to the thread's posted call, when one is out, before the channel carries
// anything else. What the call returned was returned long ago: a reply that tells of trouble
// can only be told on stderr.
void SettlePosted(ThreadChannel* t, BridgeChannel* channel) {
    PostedCall& posted = t->posted;
    if (posted.function == quvwapi::kFunctionCount) return;
    const char* name = kFunctions[posted.function].name;
    BridgeChannel::Reply answer;
    const ChannelResult r = channel->CollectPosted(&answer);
    char why[remote::kMaxReason + 1];
    bool called = false;
    remote::Reply reply;
    if (r != ChannelResult::Ok) {
        Complain(name, "no reply from the surrogate to a posted call", remote::Describe(r));
    } else if (remote::readRefusal(answer.bytes, answer.length, why, &called)) {
        Complain(name, "the surrogate refused a posted call", why);
    } else if (Error e = remote::applyReply(answer.bytes, answer.length, posted.function,
                                            posted.args, NoOwnBuffers, &reply)) {
        Complain(name, "the surrogate's reply to a posted call is refused", e);
    }
    posted.function = quvwapi::kFunctionCount;
}

// Whether the thread's channel still leads to a surrogate that may answer.
bool InUse(const ThreadChannel* t) {
    return t->channel && t->channel->failure() == ChannelResult::Ok &&
           t->generation == currentGeneration.load(std::memory_order_acquire);
}

ThreadChannel::~ThreadChannel() {
    {
        std::lock_guard<std::mutex> its(lock);
        if (InUse(this)) SettlePosted(this, channel.get());
    }
    std::lock_guard<std::mutex> hold(registryLock);
    registry.erase(std::find(registry.begin(), registry.end(), this));
}

// What writes a message into the room it is given: an encoder of marshal.h.
using Encoder = std::function<Error(const remote::RoomFor& room, uint32_t* size)>;

// Adds a message to the request being built, written by `encode` in place in the channel's
// area, once the posted call's reply is collected and the list held is out of the way. Returns
// what the channel answered; Ok with `*e` set when the message could not be made.
ChannelResult AddEncoded(ThreadChannel* t, BridgeChannel* channel, const Encoder& encode,
                         Error* e) {
    *e = nullptr;
    SettlePosted(t, channel);
    if (!KeepList(t)) return ChannelResult::NoRoom;
    ChannelResult added = ChannelResult::Ok;
    uint32_t size = 0;
    const Error made = encode(
        [&](uint32_t bytes) -> uint8_t* {
            uint8_t* room = nullptr;
            added = channel->AddMessage(bytes, &room);
            return added == ChannelResult::Ok ? room : nullptr;
        },
        &size);
    if (added != ChannelResult::Ok) return added;
    *e = made;
    return ChannelResult::Ok;
}

// Sends the message `encode` writes, after those kept for it (call_hints.h) in the same
// request, and waits for its answer, which `*reply` then points to, in the channel. `*sent` says
// whether the message left: a failure before it did never reached the library. `*e` says why
// the message could not be made.
ChannelResult Exchange(ThreadChannel* t, BridgeChannel* channel, const Encoder& encode,
                       BridgeChannel::Reply* reply, bool* sent, Error* e,
                       const BridgeChannel::Stream& stream = nullptr) {
    *sent = false;
    const uint32_t index = channel->pending() + 1;
    ChannelResult r = AddEncoded(t, channel, encode, e);
    if (r != ChannelResult::Ok || *e != nullptr) return r;
    *sent = true;
    r = channel->Call(reply, stream);
    // A surrogate that ended before it began this message never ran it.
    if ((r == ChannelResult::PeerGone || r == ChannelResult::Overdue) &&
        channel->progress() < index)
        *sent = false;
    if (r == ChannelResult::Refused) *sent = false;
    return r;
}

// The hint for the thread's next call, taken (it holds for one call only), and whether the
// call can follow it: a deferred call has no memory the library could write, a posted one only
// records of fixed size, which its copies hold; neither lends a list.
Hint TakeHint(ThreadChannel* t, const Signature& sig) {
    const Hint hint = t->hint;
    t->hint = Hint::None;
    if (hint == Hint::None || sig.listEntry != 0) return Hint::None;
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const quvwapi::Param& a = sig.args[i];
        if (a.direction != quvwapi::Direction::Both) continue;
        if (hint == Hint::Defer || (a.kind != Kind::Memory && a.kind != Kind::Status))
            return Hint::None;
    }
    return hint;
}

// Keeps the arguments of a call about to be posted, with copies of its memory; false when
// there is no memory for them.
bool KeepPosted(ThreadChannel* t, std::size_t function, const Arg* args) {
    const Signature& sig = kFunctions[function];
    PostedCall& posted = t->posted;
    try {
        for (std::size_t i = 0; i < argCount(sig); ++i) {
            posted.args[i] = args[i];
            if (sig.args[i].direction != quvwapi::Direction::Both || args[i].pointer == nullptr)
                continue;
            const auto* bytes = static_cast<const uint8_t*>(args[i].pointer);
            posted.memory[i].assign(bytes, bytes + sig.args[i].size);
            posted.args[i].pointer = posted.memory[i].data();
        }
    } catch (...) {
        return false;
    }
    return true;
}

// A call with a hint: its message added to the request being built, where the thread's next
// message finds it (Defer), or sent without waiting (Post). Its result is 0, and its memory is
// left as it was.
int SendHinted(ThreadChannel* t, BridgeChannel* channel, std::size_t function, const Arg* args,
               Hint hint, const Encoder& encode) {
    const char* name = kFunctions[function].name;
    Error e = nullptr;
    ChannelResult r = AddEncoded(t, channel, encode, &e);
    if (e != nullptr) {
        Complain(name, "the call cannot be sent", e);
        return NotAnswered(function, args, kNotRun, t->generation);
    }
    if (r == ChannelResult::Ok && hint == Hint::Post) {
        r = channel->Post();
        if (r == ChannelResult::Ok) t->posted.function = function;
    }
    if (r != ChannelResult::Ok) {
        Complain(name, hint == Hint::Post ? "the call cannot be posted" : "the call cannot be kept",
                 remote::Describe(r));
        return NotAnswered(function, args, kNotRun, t->generation);
    }
    NoteHandedBack(kFunctions[function], args, t->generation);
    return 0;
}

// Hands the test library every pointer whose memory the message copies: texts, records, the
// attribute list, the status, a DOCBUFFER and the buffers of the bridge's own it names.
void CheckArguments(const Signature& sig, const Arg* args) {
    const void* pointers[quvwapi::kMaxArgs + remote::kMaxOwnBuffers];
    std::size_t count = 0;
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const Kind kind = sig.args[i].kind;
        if (args[i].pointer == nullptr ||
            (kind != Kind::Text && kind != Kind::Memory && kind != Kind::AttrList &&
             kind != Kind::DocBuffer && kind != Kind::Status))
            continue;
        pointers[count++] = args[i].pointer;
        if (kind != Kind::DocBuffer) continue;
        for (const quvwapi::AddressField& field : quvwapi::kDocBufferAddresses) {
            uint32_t number;
            std::memcpy(&number, static_cast<const uint8_t*>(args[i].pointer) + field.offset,
                        sizeof number);
            if (void* own = OwnBufferAt(number)) pointers[count++] = own;
        }
    }
    checkArguments(pointers, count);
}

int Forwarded(std::size_t function, const Arg* args) {
    const Signature& sig = kFunctions[function];
    ThreadChannel* t = &current;
    std::lock_guard<std::mutex> hold(t->lock);
    Hint hint = TakeHint(t, sig);
    // Never sent: a process that did not issue the number would take it for its own.
    const uint32_t seen = currentGeneration.load(std::memory_order_acquire);
    if (const uint32_t ended = EndedIssuer(sig, args))
        return NotAnswered(function, args, kEndedIssuer, ended);
    BridgeChannel* channel = Channel(t, sig.name);
    // Where the thread's surrogate had ended, the channel may be to the next one, started just
    // now: the numbers of the one before are the call's no longer.
    if (currentGeneration.load(std::memory_order_acquire) != seen) {
        if (const uint32_t ended = EndedIssuer(sig, args))
            return NotAnswered(function, args, kEndedIssuer, ended);
    }
    if (channel == nullptr) return NotAnswered(function, args, kNotRun, t->generation);
    if (checkArguments != nullptr) CheckArguments(sig, args);
    const Encoder encode = [function, args](const remote::RoomFor& room, uint32_t* size) {
        return remote::encodeCall(function, args, OwnBufferAt, room, size,
                                  remote::SegmentOfOwnBuffer);
    };
    // The hand-back of the list held ends its use: it need not be copied out first.
    const int resource = argumentOf(sig, Kind::Address);
    if (resource >= 0 && t->list.address != 0 &&
        reinterpret_cast<uintptr_t>(args[resource].pointer) == t->list.address)
        HoldList(t, remote::LentList{});
    if (hint == Hint::Post) {
        // The copies of the call still out are its reply's until it is collected.
        SettlePosted(t, channel);
        if (!KeepPosted(t, function, args)) hint = Hint::None;
    }
    if (hint != Hint::None) return SendHinted(t, channel, function, args, hint, encode);

    BridgeChannel::Reply answer;
    bool sent = false;
    Error unmade = nullptr;
    const ChannelResult r = Exchange(t, channel, encode, &answer, &sent, &unmade);
    if (unmade != nullptr) {
        Complain(sig.name, "the call cannot be sent", unmade);
        return NotAnswered(function, args, kNotRun, t->generation);
    }
    if (r != ChannelResult::Ok) {
        Complain(sig.name, "no reply from the surrogate", remote::Describe(r));
        const uint32_t reason =
            !sent ? kNotRun : r == ChannelResult::Overdue ? kOverdue : kMayHaveRun;
        return NotAnswered(function, args, reason, t->generation);
    }
    char why[remote::kMaxReason + 1];
    bool called = false;
    if (remote::readRefusal(answer.bytes, answer.length, why, &called)) {
        Complain(sig.name, "the surrogate refused the call", why);
        return NotAnswered(function, args, called ? kMayHaveRun : kNotRun, t->generation);
    }
    remote::Reply reply;
    Error e = remote::applyReply(answer.bytes, answer.length, function, args, OwnBufferAt, &reply,
                                 remote::SegmentOfOwnBuffer);
    if (e == nullptr && !ListMatchesStatus(sig, args, reply.list))
        e = "a list other than its status announces";
    if (e != nullptr) {
        Complain(sig.name, "the surrogate's reply is refused", e);
        return NotAnswered(function, args, kMayHaveRun, t->generation);
    }
    if (reply.list.bytes != nullptr) HoldList(t, reply.list);
    NoteAnswered(function, args, reply.result, t->generation);
    return reply.result;
}

// One function of quvwapi.h, its C types checked against the call table.
template <std::size_t F, typename... A>
int Forward(A... args) {
    static_assert(F < quvwapi::kFunctionCount, "the function is missing from the call table");
    static_assert(quvwapi::matches<A...>(kFunctions[F]),
                  "the call table does not match the function's declaration");
    const Arg in[] = {remote::toArg(args)...};
    return Forwarded(F, in);
}

#define QUV_FORWARD(function, ...) Forward<indexOf(#function)>(__VA_ARGS__)

// ---- the test library's control messages ----

// Why the thread's last control request was refused, for QuvSendControl's caller.
thread_local char controlRefusal[remote::kMaxReason + 1];

// Collects every thread's posted reply: a control message then finds that the library has run
// every call that returned before it, on any thread, the posted end lines included.
void SettleAllPosted() {
    std::lock_guard<std::mutex> hold(registryLock);
    for (ThreadChannel* t : registry) {
        std::lock_guard<std::mutex> its(t->lock);
        if (InUse(t)) SettlePosted(t, t->channel.get());
    }
}

// The same at the exit, passing over the threads that are in a call: one that hangs in the
// library must not hang the exit too, and a thread in a call has collected its posted reply.
void SettleAllPostedAtExit() {
    std::lock_guard<std::mutex> hold(registryLock);
    for (ThreadChannel* t : registry) {
        std::unique_lock<std::mutex> its(t->lock, std::try_to_lock);
        if (its.owns_lock() && InUse(t)) SettlePosted(t, t->channel.get());
    }
}

const char* SendControl(const uint8_t* request, uint32_t length, QuvControlAnswer answer,
                        void* context) {
    SettleAllPosted();
    ThreadChannel* t = &current;
    std::lock_guard<std::mutex> hold(t->lock);
    BridgeChannel* channel = Channel(t, "control");
    if (channel == nullptr) return "no channel to the surrogate";
    const Encoder encode = [request, length](const remote::RoomFor& room, uint32_t* size) {
        return remote::encodeControl(remote::Type::Control, request, length, room, size);
    };
    BridgeChannel::Reply reply;
    bool sent = false;
    Error unmade = nullptr;
    const ChannelResult r = Exchange(t, channel, encode, &reply, &sent, &unmade);
    if (unmade != nullptr) return unmade;
    if (r != ChannelResult::Ok) return remote::Describe(r);
    bool called = false;
    if (remote::readRefusal(reply.bytes, reply.length, controlRefusal, &called))
        return controlRefusal;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (Error e = remote::readControl(remote::Type::ControlAnswer, reply.bytes, reply.length,
                                      &bytes, &size))
        return e;
    answer(context, bytes, size);
    return nullptr;
}

// ---- the start ----

void ThrowLinkError(JNIEnv* env, const std::string& message) {
    if (env->ExceptionCheck()) return;
    ScopedLocalRef<jclass> error(env, env->FindClass("java/lang/UnsatisfiedLinkError"));
    if (error) env->ThrowNew(error.get(), message.c_str());
}

// The system property `name`, or "" when it is not set; false when an exception is pending.
bool SystemProperty(JNIEnv* env, const char* name, std::string* value) {
    value->clear();
    ScopedLocalRef<jclass> system(env, env->FindClass("java/lang/System"));
    if (!system) return false;
    jmethodID get = env->GetStaticMethodID(system.get(), "getProperty",
                                           "(Ljava/lang/String;)Ljava/lang/String;");
    if (get == nullptr) return false;
    ScopedLocalRef<jstring> key(env, env->NewStringUTF(name));
    if (!key) return false;
    ScopedLocalRef<jstring> got(
        env, static_cast<jstring>(env->CallStaticObjectMethod(system.get(), get, key.get())));
    if (env->ExceptionCheck()) return false;
    if (!got) return true;
    const char* chars = env->GetStringUTFChars(got.get(), nullptr);
    if (chars == nullptr) return false;
    *value = chars;
    env->ReleaseStringUTFChars(got.get(), chars);
    return true;
}

#ifdef _WIN32

constexpr char kSlashes[] = "\\/";

// The file of the module that holds `address` (null: the program), UTF-8; "" when unknown.
std::string ModuleFile(const void* address) {
    HMODULE module = nullptr;
    if (address != nullptr &&
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module))
        return std::string();
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::string();
        if (length < path.size()) return remote::Utf8FromWide(path.substr(0, length));
        path.resize(path.size() * 2);
    }
}

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(remote::WideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

#else

constexpr char kSlashes[] = "/";

bool IsFile(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

#endif

// The folder of `path`, with its last slash; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of(kSlashes);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder this library was loaded from.
std::string BridgeFolder() {
#ifdef _WIN32
    return FolderOf(ModuleFile(reinterpret_cast<const void*>(&StartSurrogate)));
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&StartSurrogate), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return FolderOf(info.dli_fname);
#endif
}

// Where quvjapi found the native API library on java.library.path (Windows, where the 64-bit
// JVM must not load it), from its static field; "" when it found none, or elsewhere. False when
// an exception is pending.
bool ApiLibraryOfJava(JNIEnv* env, std::string* path) {
    path->clear();
#ifdef _WIN32
    ScopedLocalRef<jclass> api(env, env->FindClass(kApiClass));
    if (!api) return false;
    jfieldID field = env->GetStaticFieldID(api.get(), kApiLibraryField, "Ljava/lang/String;");
    if (field == nullptr) return false;
    ScopedLocalRef<jstring> value(
        env, static_cast<jstring>(env->GetStaticObjectField(api.get(), field)));
    if (env->ExceptionCheck()) return false;
    if (!value) return true;
    const jsize length = env->GetStringLength(value.get());
    const jchar* chars = env->GetStringChars(value.get(), nullptr);
    if (chars == nullptr) return false;
    *path = remote::Utf8FromWide(std::wstring(chars, chars + length));
    env->ReleaseStringChars(value.get(), chars);
#else
    (void)env;
#endif
    return true;
}

// A whole number from 1 of up to 6 digits, nothing else around it.
bool ParseCount(const std::string& digits, uint32_t* value) {
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = static_cast<uint32_t>(std::stoul(digits));
    return *value >= 1;
}

}  // namespace

bool ParseRestartLimit(const std::string& text, RestartLimit* limit) {
    const std::size_t slash = text.find('/');
    RestartLimit parsed;
    if (slash == std::string::npos || !ParseCount(text.substr(0, slash), &parsed.ends) ||
        !ParseCount(text.substr(slash + 1), &parsed.seconds))
        return false;
    *limit = parsed;
    return true;
}

bool ParseCallTimeout(const std::string& text, uint32_t* seconds) {
    uint32_t parsed = 0;
    if (!ParseCount(text, &parsed)) return false;
    *seconds = parsed;
    return true;
}

namespace {

// StartSurrogateAt's, with the library's file when it is not the one beside the surrogate.
bool StartSurrogateWith(const std::string& executable, const std::string& apiLibrary,
                        std::string* error, bool oneThread, RestartLimit limit,
                        uint32_t callTimeoutSeconds) {
#ifdef _WIN32
    const bool runnable = IsFile(executable);
    // The library where quvjapi found it on java.library.path; else by its name, in the JVM's
    // program folder first and then where Windows looks, as the 32-bit bridge's import is found.
    const std::string library = apiLibrary.empty() ? std::string(remote::kApiLibrary) : apiLibrary;
    const bool readable = apiLibrary.empty() || IsFile(apiLibrary);
#else
    const bool runnable = access(executable.c_str(), X_OK) == 0;
    const std::string library =
        apiLibrary.empty() ? FolderOf(executable) + remote::kApiLibrary : apiLibrary;
    const bool readable = IsFile(library);
#endif
    if (!runnable) {
        *error = "no surrogate process for the 32-bit native API library: " + executable +
                 " is missing or not executable";
        return false;
    }
    if (!readable) {
        *error = "no native API library for the surrogate: " + library +
                 " is missing or not readable";
        return false;
    }
    remote::LinkOptions options;
#ifdef _WIN32
    if (!apiLibrary.empty()) {
        options.arguments.push_back(remote::kApiOption + library);
    } else {
        const std::string jvm = FolderOf(ModuleFile(nullptr));
        if (!jvm.empty()) options.arguments.push_back(remote::kJvmFolderOption + jvm);
    }
#else
    options.arguments.push_back(remote::kApiOption + library);
#endif
    if (oneThread) options.arguments.push_back(remote::kOneThreadOption);
    options.callTimeoutSeconds = callTimeoutSeconds;
    std::string why;
    remote::ChildExit ended;
    std::unique_ptr<remote::SurrogateLink> link =
        remote::SurrogateLink::Start(executable, options, &why, &ended);
    if (!link) {
        if (ended.ended && !ended.signalled && ended.code == remote::kExitNoApiLibrary) {
            *error = "the surrogate process " + executable +
                     " could not load the native API library " + library +
                     " (it says why on standard error)";
        } else {
            *error = "the surrogate process did not start: " + why;
        }
        return false;
    }
    remote::EndSurrogateAtExit(link.get(), kEndMillis);
    auto* started = new Surrogates();
    started->link = std::shared_ptr<remote::SurrogateLink>(link.release());
    started->generation = 1;
    started->executable = executable;
    started->options = options;
    started->limit = limit;
    surrogates = started;
    currentGeneration.store(1, std::memory_order_release);
    remote::ShareOwnBuffers([] {
        std::lock_guard<std::mutex> hold(surrogates->lock);
        return surrogates->link;
    });
    // Run before the surrogate is told to end (exit handlers run last first): every posted
    // call, such as the last call's end line, reaches the library before it goes.
    std::atexit(SettleAllPostedAtExit);
#ifdef _WIN32
    // No test library beside the bridge on Windows: nothing to join.
    static_cast<void>(&SendControl);
    static_cast<void>(&ForgetEndedIssuers);
#else
    if (QuvJoinTestLibrary != nullptr)
        checkArguments = QuvJoinTestLibrary(SendControl, ForgetEndedIssuers);
#endif
    return true;
}

}  // namespace

bool StartSurrogateAt(const std::string& executable, std::string* error, bool oneThread,
                      RestartLimit limit, uint32_t callTimeoutSeconds) {
    return StartSurrogateWith(executable, std::string(), error, oneThread, limit,
                              callTimeoutSeconds);
}

bool StartSurrogate(JNIEnv* env) {
    std::string executable, threads, restarts, callTimeout;
    if (!SystemProperty(env, kSurrogateProperty, &executable)) return false;
    if (!SystemProperty(env, kSurrogateThreadsProperty, &threads)) return false;
    if (!SystemProperty(env, kSurrogateRestartsProperty, &restarts)) return false;
    if (!SystemProperty(env, kSurrogateCallTimeoutProperty, &callTimeout)) return false;
    if (!threads.empty() && threads != "1") {
        // A switch for a library that is not thread-safe: a value mistyped must not leave it
        // called from several threads unnoticed.
        ThrowLinkError(env, std::string("quvwjapi: the system property ") +
                                kSurrogateThreadsProperty + " is \"" + threads +
                                "\": only 1 (every call on one thread) is known");
        return false;
    }
    RestartLimit limit;
    if (!restarts.empty() && !ParseRestartLimit(restarts, &limit)) {
        ThrowLinkError(env, std::string("quvwjapi: the system property ") +
                                kSurrogateRestartsProperty + " is \"" + restarts +
                                "\": it is N/S, at most N surrogates ending within S seconds "
                                "before restarts pause (both from 1; 3/60 when unset)");
        return false;
    }
    uint32_t callTimeoutSeconds = 0;
    if (!callTimeout.empty() && !ParseCallTimeout(callTimeout, &callTimeoutSeconds)) {
        ThrowLinkError(env, std::string("quvwjapi: the system property ") +
                                kSurrogateCallTimeoutProperty + " is \"" + callTimeout +
                                "\": it is the seconds a call may wait for its reply before the "
                                "surrogate is ended, a whole number from 1 (no limit when unset)");
        return false;
    }
    std::string apiLibrary;
    if (!ApiLibraryOfJava(env, &apiLibrary)) return false;
    const bool named = !executable.empty();
    if (!named) executable = BridgeFolder() + remote::kSurrogateFile;
    std::string error;
    if (StartSurrogateWith(executable, apiLibrary, &error, threads == "1", limit,
                           callTimeoutSeconds))
        return true;
    ThrowLinkError(env, "quvwjapi: " + error +
                            (named ? std::string(" (the surrogate named by the system property ")
                                   : std::string(" (the surrogate beside the bridge; the system "
                                                 "property ")) +
                            kSurrogateProperty + (named ? ")" : " names another)"));
    return false;
}

// ---- what call_hints.h and api_address.h declare ----

void DeferNextCall() { current.hint = Hint::Defer; }

void PostNextCall() { current.hint = Hint::Post; }

RequestCounts ThreadRequestCounts() {
    const BridgeChannel* channel = current.channel.get();
    return channel == nullptr ? RequestCounts{} : RequestCounts{channel->calls(), channel->posts()};
}

const unsigned char* LentList(ZamPtr address) {
    const HeldList& list = current.list;
    return list.address != 0 && list.address == AddressValue(address) ? list.bytes : nullptr;
}

Encoder ReadLentPiece(ZamPtr address, uint32_t offset, uint32_t piece) {
    return [address, offset, piece](const remote::RoomFor& room, uint32_t* size) {
        return remote::encodeReadLent(AddressValue(address), offset, piece, room, size);
    };
}

uint32_t RequestsSent(const BridgeChannel* channel) { return channel->calls() + channel->posts(); }

void PrefetchLent(ZamPtr address, jsize length) {
    ThreadChannel* t = &current;
    std::lock_guard<std::mutex> hold(t->lock);
    t->prefetched = {};
    if (length <= 0 || !InUse(t) || EndedIssuerOf(Issue::Address, AddressValue(address)) != 0)
        return;
    BridgeChannel* channel = t->channel.get();
    const uint32_t piece = std::min(static_cast<uint32_t>(length), remote::kMaxLentPiece);
    Error e = nullptr;
    if (AddEncoded(t, channel, ReadLentPiece(address, 0, piece), &e) != ChannelResult::Ok ||
        e != nullptr || channel->Post() != ChannelResult::Ok)
        return;
    t->prefetched = {AddressValue(address), piece, RequestsSent(channel)};
}

int CopyFromLent(JNIEnv* env, jbyteArray array, ZamPtr address, jsize length) {
    ThreadChannel* t = &current;
    std::lock_guard<std::mutex> hold(t->lock);
    const auto prefetched = t->prefetched;
    t->prefetched = {};
    // Lent by a surrogate that has ended: never read from another one.
    if (!InUse(t) || EndedIssuerOf(Issue::Address, AddressValue(address)) != 0)
        return ZAMJ_RC_SURROGATE_ENDED;
    BridgeChannel* channel = t->channel.get();
    const auto total = static_cast<uint32_t>(length);
    for (uint32_t offset = 0; offset < total;) {
        const uint32_t piece = std::min(total - offset, remote::kMaxLentPiece);
        // The first piece may be on its way already, asked for before the array was made.
        const bool ahead = offset == 0 && prefetched.address == AddressValue(address) &&
                           prefetched.length == piece && channel->awaitingPosted() &&
                           prefetched.requests == RequestsSent(channel);
        // The bytes go into the array as the surrogate reads them, while it reads the next;
        // what the answer then says decides how many count.
        uint32_t delivered = 0;
        const BridgeChannel::Stream stream = [&](const uint8_t* area, uint32_t written) {
            if (written <= remote::kLentBytesAt) return;
            const uint32_t upTo = std::min(written - remote::kLentBytesAt, piece);
            if (upTo <= delivered) return;
            const uint8_t* bytes = area + remote::kLentBytesAt + delivered;
            env->SetByteArrayRegion(array, static_cast<jsize>(offset + delivered),
                                    static_cast<jsize>(upTo - delivered),
                                    reinterpret_cast<const jbyte*>(bytes));
            delivered = upTo;
        };
        BridgeChannel::Reply answer;
        bool sent = false;
        Error e = nullptr;
        const ChannelResult r =
            ahead ? channel->CollectPosted(&answer, stream)
                  : Exchange(t, channel, ReadLentPiece(address, offset, piece), &answer, &sent,
                             &e, stream);
        if (e == nullptr && r != ChannelResult::Ok) {
            Complain("CopyFromLent", "no reply from the surrogate", remote::Describe(r));
            return ZAMJ_RC_SURROGATE_ENDED;
        }
        char why[remote::kMaxReason + 1];
        bool called = false;
        if (e == nullptr && remote::readRefusal(answer.bytes, answer.length, why, &called))
            e = why;
        const uint8_t* bytes = nullptr;
        uint32_t got = 0;
        if (e == nullptr)
            e = remote::applyLentBytes(answer.bytes, answer.length, piece, &bytes, &got);
        if (e != nullptr) {
            Complain("CopyFromLent", "lent content could not be read", e);
            return ZAMJ_RC_LENT_UNREADABLE;
        }
        if (got > delivered)
            env->SetByteArrayRegion(array, static_cast<jsize>(offset + delivered),
                                    static_cast<jsize>(got - delivered),
                                    reinterpret_cast<const jbyte*>(bytes + delivered));
        // The library lent less than it stated.
        if (got < piece) return ZAMJ_RC_LENT_UNREADABLE;
        offset += piece;
    }
    return 0;
}

// The bridge names each buffer once, just made: one of an earlier call at the same address is
// gone, and its number goes with it. Every buffer takes the next number, so that the buffers of
// the call at hand never share one.
ZamPtr OwnAddress(void* buffer, std::size_t /*length*/) {
    ThreadChannel* t = &current;
    for (OwnBuffer& own : t->own)
        if (own.buffer == buffer) own = OwnBuffer{};
    const std::size_t slot = t->nextOwn;
    t->nextOwn = (slot + 1) % kOwnNumbers;
    t->own[slot] = {buffer, static_cast<uint32_t>(remote::kFirstToken + slot)};
    return AddressFromValue(t->own[slot].number);
}

bool IsOwnAddress(ZamPtr address, const void* buffer) {
    return buffer != nullptr && OwnBufferAt(AddressValue(address)) == buffer;
}

void* AsResource(ZamPtr address) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(AddressValue(address)));
}

// ---- the 23 functions ----

extern "C" {

int ZAMAPI ZamSessionConnect(const char* text1, const char* text2, const char* text3,
                             const char* text4, const char* text5, const char* text6,
                             const char* text7, const char* text8, CONNECTPARMS* parms,
                             STATUSINFO* status) {
    return QUV_FORWARD(ZamSessionConnect, text1, text2, text3, text4, text5, text6, text7, text8,
                       parms, status);
}

int ZAMAPI ZamSessionDisconnect(HZAMSESSION session, void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamSessionDisconnect, session, reserved, status);
}

int ZAMAPI ZamFreeResource(HZAMSESSION session, void* resource, STATUSINFO* status) {
    return QUV_FORWARD(ZamFreeResource, session, resource, status);
}

int ZAMAPI ZamFindFolders(HZAMSESSION session, int32_t value, INDEXVALUE* criterion,
                          const char* text1, const char* text2, const char* text3,
                          const char* text4, uint16_t number, void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamFindFolders, session, value, criterion, text1, text2, text3, text4,
                       number, reserved, status);
}

int ZAMAPI ZamFindFolderSingle(HZAMSESSION session, FOLDERKEY* folder, void* reserved,
                               STATUSINFO* status) {
    return QUV_FORWARD(ZamFindFolderSingle, session, folder, reserved, status);
}

int ZAMAPI ZamGetFolderIndexValues(HZAMSESSION session, FOLDERKEY* folder, uint16_t count,
                                   INDEXREQ* requests, void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamGetFolderIndexValues, session, folder, count, requests, reserved,
                       status);
}

int ZAMAPI ZamRedefineFolderAttrs(HZAMSESSION session, FOLDERKEY* folder, uint16_t count,
                                  ATTRVALUE* attrs, const char* text, void* reserved,
                                  STATUSINFO* status) {
    return QUV_FORWARD(ZamRedefineFolderAttrs, session, folder, count, attrs, text, reserved,
                       status);
}

int ZAMAPI ZamCountDocumentsAll(HZAMSESSION session, FOLDERKEY* folder, uint8_t flag,
                                void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamCountDocumentsAll, session, folder, flag, reserved, status);
}

int ZAMAPI ZamFindDocuments(HZAMSESSION session, FOLDERKEY* folder, const char* text1,
                            const char* text2, const char* text3, const char* text4,
                            int32_t value, uint16_t number, void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamFindDocuments, session, folder, text1, text2, text3, text4, value,
                       number, reserved, status);
}

int ZAMAPI ZamFindDocumentsAll(HZAMSESSION session, FOLDERKEY* folder, const char* text1,
                               const char* text2, int32_t value, uint16_t number, void* reserved,
                               STATUSINFO* status) {
    return QUV_FORWARD(ZamFindDocumentsAll, session, folder, text1, text2, value, number,
                       reserved, status);
}

int ZAMAPI ZamRedefineDocument(HZAMSESSION session, DOCKEY* doc, DOCDATES* dates, uint16_t count,
                               ATTRVALUE* attrs, DOCEVENT* event, void* reserved,
                               STATUSINFO* status) {
    return QUV_FORWARD(ZamRedefineDocument, session, doc, dates, count, attrs, event, reserved,
                       status);
}

int ZAMAPI ZamCreateFEAKey(HZAMSESSION session, const char* text1, const char* text2,
                           uint16_t number, uint8_t* key, void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamCreateFEAKey, session, text1, text2, number, key, reserved, status);
}

int ZAMAPI ZamGetDocumentSize(HZAMSESSION session, const char* text1, uint16_t number,
                              const char* text2, const char* text3, uint32_t* size,
                              void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamGetDocumentSize, session, text1, number, text2, text3, size, reserved,
                       status);
}

int ZAMAPI ZamGetDefinedDocName(HZAMSESSION session, const char* text, char* name,
                                void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamGetDefinedDocName, session, text, name, reserved, status);
}

int ZAMAPI ZamGetDocument(HZAMSESSION session, const char* text1, uint16_t number,
                          const char* text2, const char* text3, int32_t value1, int32_t value2,
                          int32_t value3, int32_t value4, DOCBUFFER* doc, void* reserved,
                          STATUSINFO* status) {
    return QUV_FORWARD(ZamGetDocument, session, text1, number, text2, text3, value1, value2,
                       value3, value4, doc, reserved, status);
}

int ZAMAPI ZamGetDocAndOverlays(HZAMSESSION session, const char* text1, uint16_t number,
                                const char* text2, const char* text3, int32_t value1,
                                int32_t value2, DOCOVERLAYS* doc, void* reserved,
                                STATUSINFO* status) {
    return QUV_FORWARD(ZamGetDocAndOverlays, session, text1, number, text2, text3, value1,
                       value2, doc, reserved, status);
}

int ZAMAPI ZamStoreDefinedDoc(HZAMSESSION session, DOCBUFFER* doc, void* reserved1,
                              uint16_t number1, uint16_t number2, const char* text1,
                              const char* text2, const char* text3, void* reserved2,
                              STATUSINFO* status) {
    return QUV_FORWARD(ZamStoreDefinedDoc, session, doc, reserved1, number1, number2, text1,
                       text2, text3, reserved2, status);
}

int ZAMAPI ZamStoreDocument(HZAMSESSION session, DOCBUFFER* doc, uint16_t number,
                            STOREOPTS* options, const char* text, char* output, void* reserved,
                            STATUSINFO* status) {
    return QUV_FORWARD(ZamStoreDocument, session, doc, number, options, text, output, reserved,
                       status);
}

int ZAMAPI ZamLockDocAnnotation(HZAMSESSION session, uint16_t number, const char* text1,
                                const char* text2, const char* text3, const char* text4,
                                int32_t value, uint8_t* key, DOCBUFFER* doc, void* reserved,
                                STATUSINFO* status) {
    return QUV_FORWARD(ZamLockDocAnnotation, session, number, text1, text2, text3, text4, value,
                       key, doc, reserved, status);
}

int ZAMAPI ZamUpdateDocAnnotation(HZAMSESSION session, uint8_t flag, int32_t value,
                                  uint16_t number, const char* text1, const char* text2,
                                  const char* text3, const char* text4, uint8_t* key,
                                  DOCBUFFER* doc, DOCOVERLAYS* overlays, const char* text5,
                                  void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamUpdateDocAnnotation, session, flag, value, number, text1, text2, text3,
                       text4, key, doc, overlays, text5, reserved, status);
}

int ZAMAPI ZamUpdateItemLock(HZAMSESSION session, const char* text, int32_t action, uint8_t* key,
                             void* reserved, STATUSINFO* status) {
    return QUV_FORWARD(ZamUpdateItemLock, session, text, action, key, reserved, status);
}

int ZAMAPI StoreLog(int32_t value, const char* name, const char* message) {
    return QUV_FORWARD(StoreLog, value, name, message);
}

int ZAMAPI WriteLog(STATUSINFO* status, const char* name, const char* message) {
    return QUV_FORWARD(WriteLog, status, name, message);
}

}  // extern "C"
