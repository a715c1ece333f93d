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
// ZAMJ_RC_SURROGATE_ENDED with the status saying whether it may have run; lent content that
// cannot all be read gives ZAMJ_RC_LENT_UNREADABLE.
//
// Beside the stand-in's test library (remote/test_link.h), the proxy also carries the test
// kit's control messages on the calling thread's channel, and lets the library look at each
// call's pointer arguments before they are copied into the message.
#include "remote/proxy.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
#include "remote/surrogate_link.h"
#include "remote/test_link.h"

// The test library's entry: null when the libquvwapi.so beside the bridge is not the test library.
extern "C" __attribute__((weak)) QuvCheckArguments QuvJoinTestLibrary(QuvSendControl send);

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

// ulClientReas1 of a call that returns ZAMJ_RC_SURROGATE_ENDED.
constexpr uint32_t kMayHaveRun = 1;  // it was sent: whether the library ran it is unknown
constexpr uint32_t kNotRun = 2;      // it never reached the library: safe to repeat
// ulClientReas2: the surrogate's generation. There is one surrogate per bridge so far.
constexpr uint32_t kGeneration = 1;

// How long an orderly exit waits for the surrogate to end itself.
constexpr int kEndMillis = 2000;

// Set once by JNI_OnLoad, before any call can come; lives as long as the process.
remote::SurrogateLink* surrogate = nullptr;
// The test library's check of pointer arguments, set with `surrogate`; null without the library.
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
    std::unique_ptr<BridgeChannel> channel;
    HeldList list;
    OwnBuffer own[kOwnNumbers];
    std::size_t nextOwn = 0;
    Hint hint = Hint::None;
    PostedCall posted;
};

thread_local ThreadChannel current;

void Complain(const char* function, const char* what, const char* why) {
    std::fprintf(stderr, "quvwjapi: %s: %s: %s\n", function, what, why);
}

// The thread's channel, made at its first call; null while the surrogate cannot give one.
BridgeChannel* Channel(ThreadChannel* t, const char* function) {
    if (t->channel) return t->channel->failure() == ChannelResult::Ok ? t->channel.get() : nullptr;
    if (surrogate == nullptr) return nullptr;
    ChannelResult why = ChannelResult::Ok;
    t->channel = surrogate->OpenChannel(&why);
    if (!t->channel) Complain(function, "no channel to the surrogate", remote::Describe(why));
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

// The status of a call that did not come back, and its result.
int NotAnswered(std::size_t function, const Arg* args, uint32_t reason) {
    const int status = argumentOf(kFunctions[function], Kind::Status);
    if (status >= 0 && args[status].pointer != nullptr) {
        auto* record = static_cast<STATUSINFO*>(args[status].pointer);
        std::memset(record, 0, sizeof *record);
        record->ulLength = sizeof *record;
        record->ulClientRC = ZAMJ_RC_SURROGATE_ENDED;
        record->ulClientReas1 = reason;
        record->ulClientReas2 = kGeneration;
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

ThreadChannel::~ThreadChannel() {
    {
        std::lock_guard<std::mutex> its(lock);
        if (channel && channel->failure() == ChannelResult::Ok) SettlePosted(this, channel.get());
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
                       BridgeChannel::Reply* reply, bool* sent, Error* e) {
    *sent = false;
    const uint32_t index = channel->pending() + 1;
    ChannelResult r = AddEncoded(t, channel, encode, e);
    if (r != ChannelResult::Ok || *e != nullptr) return r;
    *sent = true;
    r = channel->Call(reply);
    // A surrogate that ended before it began this message never ran it.
    if (r == ChannelResult::PeerGone && channel->progress() < index) *sent = false;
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
        return NotAnswered(function, args, kNotRun);
    }
    if (r == ChannelResult::Ok && hint == Hint::Post) {
        r = channel->Post();
        if (r == ChannelResult::Ok) t->posted.function = function;
    }
    if (r != ChannelResult::Ok) {
        Complain(name, hint == Hint::Post ? "the call cannot be posted" : "the call cannot be kept",
                 remote::Describe(r));
        return NotAnswered(function, args, kNotRun);
    }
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
    BridgeChannel* channel = Channel(t, sig.name);
    if (channel == nullptr) return NotAnswered(function, args, kNotRun);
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
        return NotAnswered(function, args, kNotRun);
    }
    if (r != ChannelResult::Ok) {
        Complain(sig.name, "no reply from the surrogate", remote::Describe(r));
        return NotAnswered(function, args, sent ? kMayHaveRun : kNotRun);
    }
    char why[remote::kMaxReason + 1];
    bool called = false;
    if (remote::readRefusal(answer.bytes, answer.length, why, &called)) {
        Complain(sig.name, "the surrogate refused the call", why);
        return NotAnswered(function, args, called ? kMayHaveRun : kNotRun);
    }
    remote::Reply reply;
    Error e = remote::applyReply(answer.bytes, answer.length, function, args, OwnBufferAt, &reply,
                                 remote::SegmentOfOwnBuffer);
    if (e == nullptr && !ListMatchesStatus(sig, args, reply.list))
        e = "a list other than its status announces";
    if (e != nullptr) {
        Complain(sig.name, "the surrogate's reply is refused", e);
        return NotAnswered(function, args, kMayHaveRun);
    }
    if (reply.list.bytes != nullptr) HoldList(t, reply.list);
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
        if (t->channel && t->channel->failure() == ChannelResult::Ok)
            SettlePosted(t, t->channel.get());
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

// The folder of `path`, with its last slash; "" for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder this library was loaded from.
std::string BridgeFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&StartSurrogate), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return FolderOf(info.dli_fname);
}

}  // namespace

bool StartSurrogateAt(const std::string& executable, std::string* error, bool oneThread) {
    const std::string library = FolderOf(executable) + remote::kApiLibrary;
    if (access(executable.c_str(), X_OK) != 0) {
        *error = "no surrogate process for the 32-bit native API library: " + executable +
                 " is missing or not executable";
        return false;
    }
    if (access(library.c_str(), R_OK) != 0) {
        *error = "no native API library for the surrogate: " + library +
                 " is missing or not readable";
        return false;
    }
    remote::LinkOptions options;
    options.arguments.push_back(remote::kApiOption + library);
    if (oneThread) options.arguments.push_back(remote::kOneThreadOption);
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
    surrogate = link.release();
    remote::EndSurrogateAtExit(surrogate, kEndMillis);
    remote::ShareOwnBuffers(surrogate);
    // Run before the surrogate is told to end (exit handlers run last first): every posted
    // call, such as the last call's end line, reaches the library before it goes.
    std::atexit(SettleAllPosted);
    if (QuvJoinTestLibrary != nullptr) checkArguments = QuvJoinTestLibrary(SendControl);
    return true;
}

bool StartSurrogate(JNIEnv* env) {
    std::string executable, threads;
    if (!SystemProperty(env, kSurrogateProperty, &executable)) return false;
    if (!SystemProperty(env, kSurrogateThreadsProperty, &threads)) return false;
    if (!threads.empty() && threads != "1") {
        // A switch for a library that is not thread-safe: a value mistyped must not leave it
        // called from several threads unnoticed.
        ThrowLinkError(env, std::string("quvwjapi: the system property ") +
                                kSurrogateThreadsProperty + " is \"" + threads +
                                "\": only 1 (every call on one thread) is known");
        return false;
    }
    const bool named = !executable.empty();
    if (!named) executable = BridgeFolder() + remote::kSurrogateExecutable;
    std::string error;
    if (StartSurrogateAt(executable, &error, threads == "1")) return true;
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

int CopyFromLent(JNIEnv* env, jbyteArray array, ZamPtr address, jsize length) {
    ThreadChannel* t = &current;
    std::lock_guard<std::mutex> hold(t->lock);
    BridgeChannel* channel = Channel(t, "CopyFromLent");
    if (channel == nullptr) return ZAMJ_RC_SURROGATE_ENDED;
    const auto total = static_cast<uint32_t>(length);
    for (uint32_t offset = 0; offset < total;) {
        const uint32_t piece = std::min(total - offset, remote::kMaxLentPiece);
        const Encoder encode = [address, offset, piece](const remote::RoomFor& room,
                                                        uint32_t* size) {
            return remote::encodeReadLent(AddressValue(address), offset, piece, room, size);
        };
        BridgeChannel::Reply answer;
        bool sent = false;
        Error e = nullptr;
        const ChannelResult r = Exchange(t, channel, encode, &answer, &sent, &e);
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
        env->SetByteArrayRegion(array, static_cast<jsize>(offset), static_cast<jsize>(got),
                                reinterpret_cast<const jbyte*>(bytes));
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
