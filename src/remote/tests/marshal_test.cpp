// The marshalling of calls in one process, against the stand-in: every function called through
// the messages (encodeCall, decodeCall, invoke, encodeReply, applyReply) reaches the stand-in as
// the same call made directly does, and leaves the caller's memory as the direct call does, with
// results, status, lent lists, patches, lent content and writes into the caller's own buffers
// scripted. Then the messages that do not hold together: cut short, too long, or with a length,
// count, token or function that is wrong, each refused on its side, with nothing written. Last,
// the surrogate's Service, which answers each message with a reply, lent bytes or a refusal, and
// hands control messages to the stand-in's control entry.
#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "journal.h"
#include "quvwapi.h"
#include "quvwapi_calls.h"
#include "remote/control_wire.h"
#include "remote/marshal.h"
#include "remote/service.h"

using quvwapi::AddressField;
using quvwapi::addressesOf;
using quvwapi::argCount;
using quvwapi::argumentOf;
using quvwapi::indexOf;
using quvwapi::Kind;
using quvwapi::kFunctionCount;
using quvwapi::kFunctions;
using quvwapi::kMaxArgs;
using quvwapi::Length;
using quvwapi::Param;
using quvwapi::Signature;
using remote::Arg;
using remote::Error;
using remote::Message;
using standin::Bytes;
using standin::CallRecord;
using standin::Outcome;
using standin::Patch;

namespace {

int failures = 0;
std::string scenario;  // what the checks of the moment are about

void report(bool ok, const char* expression, int line, const std::string& detail = "") {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "  line %d (%s): %s%s%s\n", line, scenario.c_str(), expression,
                 detail.empty() ? "" : ": ", detail.c_str());
}

#define CHECK(condition) report((condition), #condition, __LINE__)
#define CHECK_EQ(a, b)                                                                  \
    report((a) == (b), #a " == " #b, __LINE__,                                          \
           std::to_string(static_cast<long long>(a)) + " vs " +                         \
               std::to_string(static_cast<long long>(b)))
#define CHECK_OK(call)                                \
    do {                                              \
        const Error error_ = (call);                  \
        report(error_ == nullptr, #call, __LINE__, error_ ? error_ : ""); \
    } while (0)
#define CHECK_REFUSED(call) report((call) != nullptr, #call " is refused", __LINE__)

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t addressOf(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
const uint8_t* at(uint32_t address) {
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
}

Bytes pattern(std::size_t size, int seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i);
    return b;
}
Bytes le32(uint32_t v) {
    Bytes b(4);
    store32(b.data(), v);
    return b;
}

remote::Library library;
remote::LentParts lentParts;  // the surrogate's

void bindStandIn() {
    for (std::size_t f = 0; f < kFunctionCount; ++f) {
        void* found = dlsym(RTLD_DEFAULT, kFunctions[f].name);
        CHECK(found != nullptr);
        library[f] = reinterpret_cast<remote::AnyFunction>(found);
    }
}

// ---- one call's caller: its arguments and the memory they point to ----

enum class Variant {
    Full,    // every pointer set; a DOCBUFFER under option 1 with buffers of the caller's own
    Nulls,   // every pointer null
    Lent,    // a DOCBUFFER under option 0, the library lending the content
    Shared,  // option 1 with one buffer named by two of the DOCBUFFER's fields
};

constexpr uint32_t kSession = 77;
constexpr uint32_t kResource = 0x00C0FFEE;  // a number ZamFreeResource passes on
constexpr uint16_t kAttrCount = 2;
constexpr uint32_t kOwnLengths[3] = {40, 0, 16};  // pBuffer, pIdxBuffer, pObjBuffer

struct Caller {
    Arg args[kMaxArgs] = {};
    Bytes memory[kMaxArgs];
    std::string texts[kMaxArgs];
    Bytes own[3];  // the DOCBUFFER's own buffers, by field

    Caller() = default;
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
};

bool isCountArgument(const Signature& sig, std::size_t i) {
    for (std::size_t j = 0; j < argCount(sig); ++j)
        if (sig.args[j].kind == Kind::AttrList && sig.args[j].size - 1 == i) return true;
    return false;
}

void fillDocBuffer(Caller* c, Bytes* record, Variant v) {
    store32(record->data() + offsetof(DOCBUFFER, LocOpts),
            v == Variant::Lent ? ZAM_LOC_API_BUFFERS : ZAM_LOC_CALLER_BUFFERS);
    for (std::size_t k = 0; k < 3; ++k) {
        const AddressField& f = quvwapi::kDocBufferAddresses[k];
        store32(record->data() + f.offset, 0);
        store32(record->data() + f.lengthOffset, 0);
        if (v == Variant::Lent || (v == Variant::Shared && k == 2)) continue;
        // A buffer of no bytes still has an address: one byte that nothing reads.
        c->own[k] = pattern(std::max<uint32_t>(kOwnLengths[k], 1), 0x30 + 16 * static_cast<int>(k));
        store32(record->data() + f.offset, addressOf(c->own[k].data()));
        store32(record->data() + f.lengthOffset, kOwnLengths[k]);
    }
    if (v == Variant::Shared) {
        const AddressField& f = quvwapi::kDocBufferAddresses[2];
        store32(record->data() + f.offset, addressOf(c->own[0].data()));
        store32(record->data() + f.lengthOffset, 24);
    }
}

void makeCaller(std::size_t function, Variant v, Caller* c) {
    const Signature& sig = kFunctions[function];
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const Param& a = sig.args[i];
        const int seed = 0x11 * static_cast<int>(i + 1);
        Arg& arg = c->args[i];
        switch (a.kind) {
            case Kind::U8: arg.value = 0xA0 + static_cast<int>(i); break;
            case Kind::U16:
                arg.value = isCountArgument(sig, i) ? kAttrCount : 0x1200 + static_cast<int>(i);
                break;
            case Kind::Int32: arg.value = -1000 - static_cast<int>(i); break;
            case Kind::Session: arg.value = kSession; break;
            case Kind::Opaque: break;
            case Kind::Address: arg.pointer = const_cast<uint8_t*>(at(kResource)); break;
            case Kind::Text:
                if (v == Variant::Nulls) break;
                c->texts[i] = "text " + std::to_string(i) + " of " + sig.name;
                arg.pointer = const_cast<char*>(c->texts[i].c_str());
                break;
            default: {
                if (v == Variant::Nulls) break;
                const std::size_t size =
                    a.kind == Kind::AttrList ? kAttrCount * sizeof(ATTRVALUE) : a.size;
                Bytes& memory = c->memory[i];
                memory = pattern(size, seed);
                if (a.kind == Kind::Status) {
                    store32(memory.data(), sizeof(STATUSINFO));
                    store32(memory.data() + offsetof(STATUSINFO, pRetVals1), 0);
                }
                if (a.kind == Kind::DocBuffer) fillDocBuffer(c, &memory, v);
                arg.pointer = memory.data();
            }
        }
    }
}

Patch patch(int argument, int offset, Bytes bytes, bool block = false, int through = -1) {
    return standin::makePatch(argument, offset, std::move(bytes), block, through);
}

// A lent part: a block of `length` bytes whose address goes to the field, its length to the
// field's length.
void lendPart(Outcome* o, int argument, const AddressField& f, int length, int seed) {
    const Bytes part = pattern(static_cast<std::size_t>(length), seed);
    o->patches.push_back(patch(argument, static_cast<int>(f.offset), part, true));
    o->patches.push_back(patch(argument, static_cast<int>(f.lengthOffset),
                               le32(static_cast<uint32_t>(length))));
}

Outcome makeOutcome(std::size_t function, Variant v) {
    const Signature& sig = kFunctions[function];
    Outcome o;
    o.result = 100 + static_cast<int>(function);
    if (argumentOf(sig, Kind::Status) >= 0) {
        Bytes status = pattern(sizeof(STATUSINFO), 0x50);
        store32(status.data() + offsetof(STATUSINFO, pRetVals1), 0);  // a list comes as a list
        o.status = status;
    }
    if (sig.listEntry > 0) {
        o.list = pattern(3 * sig.listEntry, 0x60);
        o.count = 3;
    }
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const Param& a = sig.args[i];
        const int n = static_cast<int>(i + 1);
        if (a.kind == Kind::DocBuffer) {
            o.patches.push_back(patch(n, offsetof(DOCBUFFER, szFileName), {'n', 'e', 'w'}));
            for (int k = 0; k < 3; ++k) {
                const AddressField& f = quvwapi::kDocBufferAddresses[k];
                if (v == Variant::Lent) {
                    lendPart(&o, n, f, 20 + 7 * k, 0x70 + 16 * k);
                } else if (kOwnLengths[k] > 0) {
                    // Written into the caller's own buffer, through the record's pointer.
                    o.patches.push_back(patch(n, 1, {0xB0, static_cast<uint8_t>(k)}, false,
                                              static_cast<int>(f.offset)));
                }
            }
        } else if (a.record != nullptr && std::strcmp(a.record, "DOCOVERLAYS") == 0) {
            const auto& fields = quvwapi::kDocOverlaysAddresses;
            // The document, the first and the last overlay, the index part.
            for (int k : {0, 1, 100, 101}) lendPart(&o, n, fields[k], 9 + k, 0x20 + k);
            o.patches.push_back(patch(n, offsetof(DOCOVERLAYS, ulNumOverlays), le32(100)));
        } else if (a.kind == Kind::Memory || a.kind == Kind::AttrList) {
            const int offset = a.kind == Kind::Memory && a.size < 8 ? 0 : 4;
            o.patches.push_back(patch(n, offset, {0xE0, static_cast<uint8_t>(n), 0xE2}));
        }
    }
    return o;
}

// The call through the messages, both sides in this process. The reply's list stays in
// `answer`.
Error callThrough(std::size_t function, const Arg* args, remote::Reply* reply, Message* answer) {
    Message call;
    remote::Frame frame;
    if (Error e = remote::encodeCall(function, args, remote::inProcessBuffer, &call)) return e;
    if (Error e = remote::decodeCall(call.data(), call.size(), &frame)) return e;
    const int result = remote::invoke(library, frame);
    if (Error e = remote::encodeReply(frame, result, &lentParts, answer)) return e;
    return remote::applyReply(answer->data(), answer->size(), function, args,
                              remote::inProcessBuffer, reply);
}

// Lent memory as the proxy fetches it: in two pieces, each through its request and answer.
Bytes fetchLent(uint32_t address, uint32_t length) {
    Bytes bytes;
    const uint32_t half = length / 2;
    for (uint32_t offset : {0u, half}) {
        const uint32_t piece = offset == 0 ? half : length - half;
        Message request, answer;
        const uint8_t* got = nullptr;
        uint32_t count = 0;
        CHECK_OK(remote::encodeReadLent(address, offset, piece, &request));
        CHECK_OK(remote::serveReadLent(request.data(), request.size(), lentParts, &answer));
        CHECK_OK(remote::applyLentBytes(answer.data(), answer.size(), piece, &got, &count));
        CHECK_EQ(count, piece);
        if (got != nullptr) bytes.insert(bytes.end(), got, got + piece);
    }
    return bytes;
}

// Arguments whose journalled value is the address the stand-in got: a copy's, the other way.
bool isCopied(Kind k) {
    return k == Kind::Text || k == Kind::Memory || k == Kind::AttrList || k == Kind::DocBuffer ||
           k == Kind::Status;
}

// The stand-in saw the same call both ways; the own buffers' fields of the DOCBUFFER named
// copies of the surrogate's, not the caller's memory.
void sameJournalEntry(const Signature& sig, const CallRecord& direct, const CallRecord& through,
                      const Caller& caller) {
    CHECK(direct.function == through.function);
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const Kind kind = sig.args[i].kind;
        if (isCopied(kind)) {
            CHECK_EQ(direct.values[i] == 0, through.values[i] == 0);
        } else {
            CHECK_EQ(direct.values[i], through.values[i]);
        }
        CHECK_EQ(direct.memory[i].has_value(), through.memory[i].has_value());
        if (!direct.memory[i] || !through.memory[i]) continue;
        Bytes seen = *through.memory[i];
        CHECK_EQ(seen.size(), direct.memory[i]->size());
        if (kind == Kind::DocBuffer && seen.size() == sizeof(DOCBUFFER)) {
            for (const AddressField& f : quvwapi::kDocBufferAddresses) {
                const uint32_t copy = load32(seen.data() + f.offset);
                CHECK_EQ(copy == 0, load32(direct.memory[i]->data() + f.offset) == 0);
                for (const Bytes& own : caller.own)
                    if (!own.empty()) CHECK(copy != addressOf(own.data()));
                std::memcpy(seen.data() + f.offset, direct.memory[i]->data() + f.offset, 4);
            }
        }
        CHECK(seen == *direct.memory[i]);
    }
    CHECK(direct.buffers == through.buffers);
}

// The caller's memory after both calls is the same, but for the addresses of what the library
// lent each call, whose content is the same (fetched as the proxy fetches it); `lent` gets those
// addresses, for the hand-back.
void sameCallerMemory(const Signature& sig, const Caller& direct, const Caller& through,
                      const remote::Reply& reply, std::vector<uint32_t>* lentDirect,
                      std::vector<uint32_t>* lentThrough) {
    bool listCame = false;
    for (std::size_t i = 0; i < argCount(sig); ++i) {
        const Param& a = sig.args[i];
        if (a.direction != quvwapi::Direction::Both || direct.args[i].pointer == nullptr) continue;
        const Bytes& d = direct.memory[i];
        Bytes t = through.memory[i];
        for (const AddressField& f : addressesOf(a)) {
            const uint32_t dv = load32(d.data() + f.offset), tv = load32(t.data() + f.offset);
            std::memcpy(t.data() + f.offset, d.data() + f.offset, 4);
            if (dv == tv) continue;
            bool own = false;
            for (std::size_t k = 0; k < 3; ++k) {
                if (!direct.own[k].empty() && dv == addressOf(direct.own[k].data())) {
                    CHECK_EQ(tv, addressOf(through.own[k].data()));
                    own = true;
                }
            }
            if (own) continue;
            CHECK(dv != 0 && tv != 0);
            if (dv == 0 || tv == 0) continue;
            if (f.length == Length::Bytes) {
                const uint32_t length = load32(d.data() + f.lengthOffset);
                CHECK(fetchLent(tv, length) == Bytes(at(dv), at(dv) + length));
            } else if (f.length == Length::Entries) {
                const uint32_t length = load32(d.data() + f.lengthOffset) % 0x10000 * sig.listEntry;
                listCame = true;
                CHECK_EQ(reply.list.address, tv);
                CHECK_EQ(reply.list.length, length);
                const Bytes lent(at(dv), at(dv) + length);
                CHECK(reply.list.bytes != nullptr &&
                      Bytes(reply.list.bytes, reply.list.bytes + length) == lent);
            } else {
                report(false, "pRetVals2 differs", __LINE__);
            }
            if (std::find(lentDirect->begin(), lentDirect->end(), dv) == lentDirect->end()) {
                lentDirect->push_back(dv);
                lentThrough->push_back(tv);
            }
        }
        CHECK(t == d);
    }
    for (std::size_t k = 0; k < 3; ++k) CHECK(direct.own[k] == through.own[k]);
    if (!listCame) CHECK(reply.list.bytes == nullptr);
}

// Hands back what the library lent, the direct call's directly and the other's through the
// messages, as the bridge's hand-backs go.
void handBack(const std::vector<uint32_t>& direct, const std::vector<uint32_t>& through) {
    const std::size_t free = indexOf("ZamFreeResource");
    for (std::size_t n = 0; n < direct.size(); ++n) {
        STATUSINFO status{};
        status.ulLength = sizeof status;
        Arg args[3] = {{kSession, nullptr}, {0, const_cast<uint8_t*>(at(direct[n]))}, {0, &status}};
        remote::invoke(library, free, args);
        args[1].pointer = const_cast<uint8_t*>(at(through[n]));
        remote::Reply reply;
        Message answer, request;
        CHECK_OK(callThrough(free, args, &reply, &answer));
        CHECK_OK(remote::encodeReadLent(through[n], 0, 0, &request));
        CHECK_REFUSED(remote::serveReadLent(request.data(), request.size(), lentParts, &answer));
    }
}

const char* variantName(Variant v) {
    switch (v) {
        case Variant::Full: return "full";
        case Variant::Nulls: return "nulls";
        case Variant::Lent: return "option 0";
        case Variant::Shared: return "a shared buffer";
    }
    return "?";
}

void loopback(std::size_t function, Variant v) {
    const Signature& sig = kFunctions[function];
    scenario = std::string(sig.name) + ", " + variantName(v);
    standin::reset();
    for (int n = 0; n < 2; ++n) {
        const std::string why = standin::enqueue(sig.name, makeOutcome(function, v));
        report(why.empty(), "enqueue", __LINE__, why);
    }
    Caller direct, through;
    makeCaller(function, v, &direct);
    makeCaller(function, v, &through);

    const int result = remote::invoke(library, function, direct.args);
    remote::Reply reply;
    Message answer;
    CHECK_OK(callThrough(function, through.args, &reply, &answer));
    CHECK_EQ(reply.result, result);
    CHECK_EQ(result, 100 + static_cast<int>(function));

    const std::vector<CallRecord> journal = standin::calls();
    CHECK_EQ(journal.size(), 2u);
    if (journal.size() == 2) sameJournalEntry(sig, journal[0], journal[1], through);

    std::vector<uint32_t> lentDirect, lentThrough;
    sameCallerMemory(sig, direct, through, reply, &lentDirect, &lentThrough);
    const int bad = standin::badReleases();
    handBack(lentDirect, lentThrough);
    CHECK_EQ(standin::liveApiBlocks(), 0);
    CHECK_EQ(standin::badReleases(), bad);
    CHECK_EQ(standin::pendingOutcomes(), 0);
    const std::string mistakes = standin::takeMistakes();
    report(mistakes.empty(), "no mistake", __LINE__, mistakes);
}

void everyFunctionThroughTheMessages() {
    for (std::size_t f = 0; f < kFunctionCount; ++f) {
        loopback(f, Variant::Full);
        loopback(f, Variant::Nulls);
        if (argumentOf(kFunctions[f], Kind::DocBuffer) >= 0) {
            loopback(f, Variant::Lent);
            loopback(f, Variant::Shared);
        }
    }
}

// ---- messages that do not hold together ----

// An exact copy, so that a read past its end is one past the allocation (seen under the
// sanitizers), of the first `size` bytes.
Bytes cut(const Message& m, std::size_t size) { return Bytes(m.begin(), m.begin() + size); }

// A copy of `m` with the u32 (or u16) at `offset` changed, after checking it holds `old`: the
// test's own offsets are checked against what the message holds.
Bytes with32(const Message& m, std::size_t offset, uint32_t old, uint32_t value) {
    Bytes b = cut(m, m.size());
    report(offset + 4 <= b.size() && load32(b.data() + offset) == old,
           "the field holds what the test expects", __LINE__, "offset " + std::to_string(offset));
    if (offset + 4 <= b.size()) store32(b.data() + offset, value);
    return b;
}
Bytes with16(const Message& m, std::size_t offset, uint16_t old, uint16_t value) {
    Bytes b = cut(m, m.size());
    uint16_t held;
    std::memcpy(&held, b.data() + offset, 2);
    report(held == old, "the field holds what the test expects", __LINE__,
           "offset " + std::to_string(offset));
    std::memcpy(b.data() + offset, &value, 2);
    return b;
}
Bytes longer(const Message& m, bool sizeField) {
    Bytes b = cut(m, m.size());
    b.insert(b.end(), 4, 0);
    if (sizeField) store32(b.data(), static_cast<uint32_t>(b.size()));
    return b;
}

Error decode(const Bytes& b) {
    remote::Frame frame;
    return remote::decodeCall(b.data(), b.size(), &frame);
}

Error decodeIn(const Bytes& b, remote::Frame* frame) {
    return remote::decodeCall(b.data(), b.size(), frame);
}


Message callMessage(std::size_t function, Caller* caller) {
    makeCaller(function, Variant::Full, caller);
    Message m;
    CHECK_OK(remote::encodeCall(function, caller->args, remote::inProcessBuffer, &m));
    CHECK_OK(decode(cut(m, m.size())));
    return m;
}

// Cut short anywhere, longer, or any byte changed: refused, or taken, but never read past.
void survivesDamage(const Message& m, Error (*take)(const Bytes&)) {
    for (std::size_t n = 0; n < m.size(); ++n) CHECK_REFUSED(take(cut(m, n)));
    CHECK_REFUSED(take(longer(m, false)));
    CHECK_REFUSED(take(longer(m, true)));
    for (std::size_t n = 0; n < m.size(); ++n) {
        Bytes b = cut(m, m.size());
        b[n] ^= 0xFF;
        take(b);
    }
}

// ---- own buffers in a shared segment ----

// A segment of the test's: the caller's first own buffer, as though both processes mapped it,
// as segment 5 of `segmentBytes`.
const uint8_t* segmentBase = nullptr;
uint32_t segmentBytes = 0;

bool inSegment(const void* p, uint32_t* segment, uint32_t* offset, uint32_t* room) {
    const auto* byte = static_cast<const uint8_t*>(p);
    if (segmentBase == nullptr || byte < segmentBase || byte >= segmentBase + segmentBytes)
        return false;
    *segment = 5;
    *offset = static_cast<uint32_t>(byte - segmentBase);
    *room = segmentBytes - *offset;
    return true;
}

uint8_t* segmentAt(uint32_t segment, uint32_t offset, uint32_t length) {
    if (segment != 5 || uint64_t{offset} + length > segmentBytes) return nullptr;
    return const_cast<uint8_t*>(segmentBase) + offset;
}

// The reply `m` with the u32 at `offset` changed from `old` to `value`, applied.
Error apply32(const Message& m, std::size_t function, const Arg* args, std::size_t offset,
              uint32_t old, uint32_t value) {
    const Bytes b = with32(m, offset, old, value);
    remote::Reply reply;
    return remote::applyReply(b.data(), b.size(), function, args, remote::inProcessBuffer, &reply,
                              inSegment);
}

// A buffer in a segment crosses as its place, not its bytes: the library reads and writes the
// caller's bytes themselves, and the reply brings none back. A place outside the segment is
// refused on either side.
void ownBuffersInSegments() {
    scenario = "own buffers in a shared segment";
    const std::size_t function = indexOf("ZamGetDocument");
    const Signature& sig = kFunctions[function];
    standin::reset();
    for (int n = 0; n < 2; ++n) standin::enqueue(sig.name, makeOutcome(function, Variant::Full));
    Caller direct, through;
    makeCaller(function, Variant::Full, &direct);
    makeCaller(function, Variant::Full, &through);
    segmentBase = through.own[0].data();
    segmentBytes = kOwnLengths[0];
    Message copied, call;
    CHECK_OK(remote::encodeCall(function, through.args, remote::inProcessBuffer, &copied));
    CHECK_OK(remote::encodeCall(function, through.args, remote::inProcessBuffer, &call, inSegment));
    CHECK_EQ(copied.size() - call.size(), kOwnLengths[0]);
    remote::Frame frame;
    CHECK_REFUSED(remote::decodeCall(call.data(), call.size(), &frame));  // no segments here
    frame.segments = segmentAt;
    CHECK_OK(remote::decodeCall(call.data(), call.size(), &frame));
    const int doc = argumentOf(sig, Kind::DocBuffer);
    const auto* record = static_cast<const DOCBUFFER*>(frame.args[doc].pointer);
    CHECK(record != nullptr && record->pBuffer == segmentBase);
    const int result = remote::invoke(library, function, direct.args);
    const int inPlace = remote::invoke(library, frame);
    CHECK_EQ(inPlace, result);
    Message answer;
    CHECK_OK(remote::encodeReply(frame, result, &lentParts, &answer));
    // Its own buffers from 932: the first one's segment at 944 and offset at 948.
    CHECK_REFUSED(apply32(answer, function, through.args, 944, 5, 6));
    CHECK_REFUSED(apply32(answer, function, through.args, 948, 0, 4));
    remote::Reply reply;
    CHECK_OK(remote::applyReply(answer.data(), answer.size(), function, through.args,
                                remote::inProcessBuffer, &reply, inSegment));
    std::vector<uint32_t> lentDirect, lentThrough;
    sameCallerMemory(sig, direct, through, reply, &lentDirect, &lentThrough);

    // The first own buffer at the call's end - 68: its token, length, segment, offset.
    const std::size_t own = call.size() - 68;
    CHECK_REFUSED(decodeIn(with32(call, own + 12, 5, 6), &frame));   // a segment not mapped
    CHECK_REFUSED(decodeIn(with32(call, own + 16, 0, 1), &frame));   // past the segment's end
    CHECK_REFUSED(decodeIn(with32(call, own + 8, 40, 41), &frame));
    segmentBytes = kOwnLengths[0] - 1;
    CHECK_REFUSED(remote::encodeCall(function, through.args, remote::inProcessBuffer, &call,
                                     inSegment));
    segmentBase = nullptr;
    standin::reset();
}

void surrogateRefusesBadCalls() {
    // ZamRedefineFolderAttrs(session, FOLDERKEY*, count, ATTRVALUE*, text, reserved, status):
    // header 0..8, session 8, FOLDERKEY length 12, its caller's address 16..24 and image
    // 24..96, count 96, list length 100, address 104..112 and image 112..640, text length 640
    // and bytes 644.., then reserved, the status' length, address and image, and the count of
    // own buffers last.
    scenario = "a call of ZamRedefineFolderAttrs";
    Caller attrs;
    const Message m = callMessage(indexOf("ZamRedefineFolderAttrs"), &attrs);
    const auto size = static_cast<uint32_t>(m.size());
    const auto text = static_cast<uint32_t>(attrs.texts[4].size());
    survivesDamage(m, decode);
    CHECK_REFUSED(decode(with32(m, 0, size, size + 4)));
    CHECK_REFUSED(decode(with32(m, 0, size, size - 4)));
    CHECK_REFUSED(decode(with16(m, 4, 1, 2)));                      // a reply's type
    CHECK_REFUSED(decode(with16(m, 6, 6, kFunctionCount)));         // no such function
    CHECK_REFUSED(decode(with16(m, 6, 6, 0xFFFF)));
    CHECK_REFUSED(decode(with32(m, 12, 72, 71)));                   // not the record's size
    CHECK_REFUSED(decode(with32(m, 12, 72, 0xFFFFFFF0)));
    CHECK_REFUSED(decode(with32(m, 96, kAttrCount, kAttrCount + 1)));  // more than the list holds
    CHECK_REFUSED(decode(with32(m, 96, kAttrCount, 0x10000)));         // no u16
    CHECK_REFUSED(decode(with32(m, 100, 528, 792)));
    CHECK_REFUSED(decode(with32(m, 640, text, 0x7FFFFFFF)));           // past the end
    CHECK_REFUSED(decode(with32(m, 640, text, size - 644 + 1)));
    CHECK_REFUSED(decode(with32(m, size - 4, 0, 1)));                  // an own buffer not there
    CHECK_REFUSED(decode(with32(m, size - 4, 0, 0xFFFFFFFF)));

    // ZamGetDocument: the session at 8, the first text's length at 12 and its bytes, the u16.
    // Its three own buffers (40, 0 and 16 bytes) last: the count at size - 108, then per buffer
    // its token, length, segment, offset and bytes (56, 16 and 32 bytes); before them
    // the status image (size - 156), its address and length, the reserved pointer, and before
    // that the DOCBUFFER image (size - 1012) with the tokens in its address fields, its
    // address and length.
    scenario = "a call of ZamGetDocument";
    Caller doc;
    const Message g = callMessage(indexOf("ZamGetDocument"), &doc);
    const std::size_t end = g.size(), own = end - 108, status = own - 72, image = status - 16 - 840;
    survivesDamage(g, decode);
    const std::size_t number = 16 + (doc.texts[1].size() + 3) / 4 * 4;  // after session and text
    CHECK_REFUSED(decode(with32(g, number, 0x1202, 0x10000)));       // no u16
    CHECK_REFUSED(decode(with32(g, image - 12, 840, 839)));
    CHECK_REFUSED(decode(with32(g, image + 268, 0x1000, 0x1234)));  // names no buffer
    CHECK_REFUSED(decode(with32(g, image + 268, 0x1000, 0)));        // a buffer no field names
    CHECK_REFUSED(decode(with32(g, image + 264, 40, 41)));            // longer than its copy
    CHECK_OK(decode(with32(g, status + 20, 0, 0x1000)));  // pRetVals1 holds no token: a number
    CHECK_REFUSED(decode(with32(g, own, 3, 4)));
    CHECK_REFUSED(decode(with32(g, own, 3, 0xFFFFFFFF)));
    CHECK_REFUSED(decode(with32(g, own + 4, 0x1000, 0x0FFF)));       // out of the token range
    CHECK_REFUSED(decode(with32(g, own + 4, 0x1000, 0x10000)));
    CHECK_REFUSED(decode(with32(g, own + 4, 0x1000, 0x1001)));       // given twice
    CHECK_REFUSED(decode(with32(g, own + 8, 40, 0xFFFFFFFE)));       // past the end
    CHECK_REFUSED(decode(with32(g, own + 8, 40, 36)));
    CHECK_REFUSED(decode(with32(g, own + 12, 0, 1)));        // in a segment, none mapped
    CHECK_REFUSED(decode(with32(g, own + 16, 0, 4)));        // an offset in no segment
}

// The caller's memory, to compare and to put back.
struct Snapshot {
    std::vector<Bytes> parts;
    explicit Snapshot(const Caller& c) {
        for (const Bytes& b : c.memory) parts.push_back(b);
        for (const Bytes& b : c.own) parts.push_back(b);
    }
    bool same(const Caller& c) const { return Snapshot(c).parts == parts; }
    // In place: the arguments keep pointing where they did.
    void restore(Caller* c) const {
        auto part = parts.begin();
        for (Bytes& b : c->memory) std::copy(part->begin(), part->end(), b.begin()), ++part;
        for (Bytes& b : c->own) std::copy(part->begin(), part->end(), b.begin()), ++part;
    }
};

// A reply to the call of `function` from `caller`, as the surrogate answers it after the outcome.
Message replyTo(std::size_t function, Caller* caller) {
    standin::reset();
    standin::enqueue(kFunctions[function].name, makeOutcome(function, Variant::Full));
    makeCaller(function, Variant::Full, caller);
    Message m, r;
    remote::Frame frame;
    CHECK_OK(remote::encodeCall(function, caller->args, remote::inProcessBuffer, &m));
    CHECK_OK(remote::decodeCall(m.data(), m.size(), &frame));
    CHECK_OK(remote::encodeReply(frame, remote::invoke(library, frame), &lentParts, &r));
    return r;
}

std::size_t replyFunction;
Caller* replyCaller;

// A damaged reply is refused with the caller's memory as it was; any reply taken is put back.
Error apply(const Bytes& b) {
    const Snapshot before(*replyCaller);
    remote::Reply reply;
    const Error e = remote::applyReply(b.data(), b.size(), replyFunction, replyCaller->args,
                                       remote::inProcessBuffer, &reply);
    if (e != nullptr) CHECK(before.same(*replyCaller));
    before.restore(replyCaller);
    return e;
}

void proxyRefusesBadReplies() {
    // ZamFindFolders lends a list of 3 FOLDERINFO: header 0..8, result 8, INDEXVALUE length 12
    // and image 16..68, status length 68 and image 72..144, no own buffer (144), the list's
    // length 148 and its bytes 152..2072.
    scenario = "a reply to ZamFindFolders";
    Caller folders;
    replyFunction = indexOf("ZamFindFolders");
    replyCaller = &folders;
    const Message m = replyTo(replyFunction, &folders);
    CHECK_EQ(m.size(), 2072u);
    CHECK_OK(apply(cut(m, m.size())));
    survivesDamage(m, apply);
    CHECK_REFUSED(apply(with16(m, 4, 2, 1)));
    CHECK_REFUSED(apply(with16(m, 6, 3, 4)));             // another function's
    CHECK_REFUSED(apply(with32(m, 12, 52, 51)));
    CHECK_REFUSED(apply(with32(m, 68, 72, remote::kNull)));
    CHECK_REFUSED(apply(with16(m, 72 + 16, 3, 4)));       // usCount1 above the list
    CHECK_REFUSED(apply(with16(m, 72 + 16, 3, 2)));
    CHECK_REFUSED(apply(with32(m, 148, 1920, 1921)));
    CHECK_REFUSED(apply(with32(m, 148, 1920, 0xFFFFFFFF)));
    Bytes noList = cut(m, m.size());
    store32(noList.data() + 72 + 20, 0);                  // pRetVals1 null, yet a list comes
    CHECK_REFUSED(apply(noList));
    CHECK_REFUSED(apply(with32(m, 144, 0, 1)));
    standin::reset();

    // ZamGetDocument under option 1: result 8, DOCBUFFER length 12 and image 16..856 (tokens
    // at 284, 548 and 832), status length 856 and image 860..932, three own buffers from 932
    // (count, then token, length, segment, offset and bytes: 936 with 40 bytes, 992 with none,
    // 1008 with 16), and no list (1040).
    scenario = "a reply to ZamGetDocument";
    Caller doc;
    replyFunction = indexOf("ZamGetDocument");
    replyCaller = &doc;
    const Message g = replyTo(replyFunction, &doc);
    CHECK_EQ(g.size(), 1044u);
    CHECK_OK(apply(cut(g, g.size())));
    survivesDamage(g, apply);
    CHECK_REFUSED(apply(with32(g, 16 + 268, 0x1000, 0x1234)));  // names no buffer of the call
    // pRetVals1 of the token range is the number it is (ZamSessionConnect's session handle).
    const Bytes handle = with32(g, 860 + 20, 0, 0x1003);
    const Snapshot before(doc);
    remote::Reply reply;
    CHECK_OK(remote::applyReply(handle.data(), handle.size(), replyFunction, doc.args,
                                remote::inProcessBuffer, &reply));
    const int status = argumentOf(kFunctions[replyFunction], Kind::Status);
    CHECK_EQ(load32(static_cast<const uint8_t*>(doc.args[status].pointer) + 20), 0x1003u);
    before.restore(&doc);
    CHECK_REFUSED(apply(with32(g, 932, 3, 2)));
    CHECK_REFUSED(apply(with32(g, 936, 0x1000, 0x1001)));       // another buffer's token
    CHECK_REFUSED(apply(with32(g, 940, 40, 39)));                // another length than sent
    CHECK_REFUSED(apply(with32(g, 944, 0, 1)));                  // in a segment, sent as bytes
    CHECK_REFUSED(apply(with32(g, 1040, 0xFFFFFFFF, 0)));        // a list of a function with none
    standin::reset();
}

Error serve(const Bytes& b) {
    Message answer;
    return remote::serveReadLent(b.data(), b.size(), lentParts, &answer);
}

Error takeLent(const Bytes& b) {
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    return remote::applyLentBytes(b.data(), b.size(), 16, &bytes, &count);
}

void lentReadsAreChecked() {
    scenario = "reads of lent memory";
    const Bytes block = pattern(64, 1);
    const uint32_t address = addressOf(block.data());
    Message request, answer;
    CHECK_REFUSED(remote::encodeReadLent(0, 0, 16, &request));
    CHECK_REFUSED(remote::encodeReadLent(address, 0, remote::kMaxLentPiece + 1, &request));
    CHECK_REFUSED(remote::encodeReadLent(0xFFFFFF00u, 0xF0, 0x20, &request));
    CHECK_OK(remote::encodeReadLent(address, 8, 16, &request));
    CHECK_REFUSED(remote::serveReadLent(request.data(), request.size(), lentParts, &answer));
    lentParts.add(address, 24);  // as a reply would, for a part of 24 bytes
    CHECK_OK(remote::serveReadLent(request.data(), request.size(), lentParts, &answer));
    // header 0..8, address 8, offset 12, length 16
    survivesDamage(request, serve);
    CHECK_REFUSED(serve(with32(request, 16, 16, 17)));                 // past the part's end
    CHECK_REFUSED(serve(with32(request, 12, 8, 9)));
    CHECK_REFUSED(serve(with32(request, 16, 16, remote::kMaxLentPiece + 1)));
    CHECK_REFUSED(serve(with32(request, 8, address, 0)));
    CHECK_REFUSED(serve(with32(request, 12, 8, 0xFFFFFFF8u)));
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    CHECK_OK(remote::applyLentBytes(answer.data(), answer.size(), 16, &bytes, &count));
    CHECK_EQ(count, 16u);
    const Bytes asked(block.begin() + 8, block.begin() + 24);
    CHECK(bytes != nullptr && Bytes(bytes, bytes + 16) == asked);
    // header 0..8, length 8, bytes 12..28
    survivesDamage(answer, takeLent);
    CHECK_REFUSED(remote::applyLentBytes(answer.data(), answer.size(), 15, &bytes, &count));
    CHECK_REFUSED(takeLent(with32(answer, 8, 16, 20)));
    CHECK_REFUSED(takeLent(with32(answer, 8, 16, 8)));  // fewer bytes than the message holds
    lentParts.remove(address);
    CHECK_REFUSED(remote::serveReadLent(request.data(), request.size(), lentParts, &answer));
}

// A library that states a length beyond the block it lent: the surrogate's read stops where the
// memory does, and says how much it read, instead of faulting.
void readsComeUpShort() {
    const long pageSize = sysconf(_SC_PAGESIZE);
    const auto page = static_cast<uint32_t>(pageSize);
    void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    CHECK(mapped != MAP_FAILED);
    if (mapped == MAP_FAILED) return;
    auto* first = static_cast<uint8_t*>(mapped);
    const Bytes fill = pattern(page, 9);
    std::memcpy(first, fill.data(), page);
    CHECK_EQ(mprotect(first + page, page, PROT_NONE), 0);
    // A block of 10 bytes at the end of the readable page, which the library says is 30.
    const uint32_t block = addressOf(first + page - 10);
    lentParts.add(block, 30);
    struct Case {
        uint32_t offset, length, read;
    } const cases[] = {{0, 10, 10}, {0, 30, 10}, {4, 20, 6}, {10, 20, 0}, {29, 1, 0}};
    for (const Case& c : cases) {
        Message request, answer;
        CHECK_OK(remote::encodeReadLent(block, c.offset, c.length, &request));
        CHECK_OK(remote::serveReadLent(request.data(), request.size(), lentParts, &answer));
        const uint8_t* bytes = nullptr;
        uint32_t count = 0xFFFF;
        CHECK_OK(remote::applyLentBytes(answer.data(), answer.size(), c.length, &bytes, &count));
        CHECK_EQ(count, c.read);
        CHECK(bytes != nullptr &&
              Bytes(bytes, bytes + count) ==
                  Bytes(fill.end() - 10 + c.offset, fill.end() - 10 + c.offset + count));
    }
    lentParts.remove(block);
    munmap(mapped, 2 * page);

    // A long read that meets the end in its second step: what the steps before copied counts,
    // and each step is told as it is done.
    const uint32_t readable = 48 * page;  // 192 KiB of 4 KiB pages
    mapped = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                  -1, 0);
    CHECK(mapped != MAP_FAILED);
    if (mapped == MAP_FAILED) return;
    first = static_cast<uint8_t*>(mapped);
    const Bytes long_fill = pattern(readable, 5);
    std::memcpy(first, long_fill.data(), readable);
    CHECK_EQ(mprotect(first + readable, page, PROT_NONE), 0);
    const uint32_t from = readable - 100000;  // 100,000 bytes left, stated as 150,000
    Bytes out(150000);
    std::vector<uint32_t> told;
    const uint32_t got = remote::readLent(addressOf(first + from), 0, 150000, out.data(),
                                          [&told](uint32_t done) { told.push_back(done); });
    CHECK_EQ(got, 100000u);
    CHECK(Bytes(out.begin(), out.begin() + got) == Bytes(long_fill.begin() + from, long_fill.end()));
    CHECK(!told.empty() && told.back() == got && std::is_sorted(told.begin(), told.end()));
    munmap(mapped, readable + page);
}

// How a child process that sets the surrogate's fault handler ends when `fault` runs outside a
// read of lent memory: as it would without the handler.
int EndOfFault(void (*fault)()) {
    const pid_t child = fork();
    if (child == 0) {
        if (!remote::GuardLentReads()) _exit(3);
        fault();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

// Both ways of reading: through the kernel, then, once the fault handler is set, by plain copies
// that a fault turns into a short read. A fault anywhere else still ends the process.
void shortReadsComeUpShort() {
    scenario = "a read past the end of lent memory, through the kernel";
    readsComeUpShort();
    scenario = "a fault outside a read ends the process as before";
    CHECK_EQ(EndOfFault([] {
                 void* none = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                 if (none != MAP_FAILED) (void)*static_cast<volatile uint8_t*>(none);
             }),
             SIGSEGV);
    CHECK_EQ(EndOfFault([] { raise(SIGSEGV); }), SIGSEGV);
    CHECK_EQ(EndOfFault([] { raise(SIGBUS); }), SIGBUS);
    scenario = "a read past the end of lent memory, copied under the fault handler";
    CHECK(remote::GuardLentReads());
    readsComeUpShort();
}

// One call through the messages on `frame`, as a surrogate thread makes call after call; the
// stand-in's journal entry of it.
CallRecord callOnFrame(remote::Frame* frame, std::size_t function, const Arg* args) {
    Message call, answer;
    remote::Reply reply;
    CHECK_OK(remote::encodeCall(function, args, remote::inProcessBuffer, &call));
    CHECK_OK(remote::decodeCall(call.data(), call.size(), frame));
    const int result = remote::invoke(library, *frame);
    CHECK_OK(remote::encodeReply(*frame, result, &lentParts, &answer));
    CHECK_OK(remote::applyReply(answer.data(), answer.size(), function, args,
                                remote::inProcessBuffer, &reply));
    const std::vector<CallRecord> journal = standin::calls();
    return journal.empty() ? CallRecord{} : journal.back();
}

// The library sees the caller's memory as in-process: one address for memory passed again at
// one address, distinct addresses for distinct memory, the bytes of each call whatever the copy.
void copiesKeptByTheCallersAddress() {
    scenario = "the copies kept by the caller's address";
    standin::reset();
    remote::Frame frame;
    const std::size_t writeLog = indexOf("WriteLog");
    std::vector<STATUSINFO> records(300);
    for (std::size_t n = 0; n < records.size(); ++n) {
        records[n] = STATUSINFO{};
        records[n].ulLength = sizeof(STATUSINFO);
        records[n].ulClientRC = static_cast<uint32_t>(n);
    }
    char name[] = "copies", message[] = "line";
    // The library's address of records[n] in a WriteLog, and that it saw the record's bytes.
    const auto logWith = [&](std::size_t n) {
        const Arg args[3] = {{0, &records[n]}, {0, name}, {0, message}};
        const CallRecord seen = callOnFrame(&frame, writeLog, args);
        CHECK(seen.memory.size() == 3 && seen.memory[0] &&
              *seen.memory[0] == Bytes(reinterpret_cast<const uint8_t*>(&records[n]),
                                       reinterpret_cast<const uint8_t*>(&records[n] + 1)));
        return seen.values.empty() ? int64_t{0} : seen.values[0];
    };
    const int64_t first = logWith(0);
    records[0].ulClientRC = 99;  // the same memory, changed: the same address, the new bytes
    CHECK_EQ(logWith(0), first);
    const int64_t second = logWith(1);
    CHECK(second != first);
    CHECK_EQ(logWith(0), first);
    CHECK_EQ(logWith(1), second);
    // No more than the last 256 addresses are kept; those keep their copies.
    for (std::size_t n = 2; n < records.size(); ++n) logWith(n);
    CHECK_EQ(frame.copies.size(), remote::CallerCopies::kKept);
    std::set<int64_t> recent;
    for (std::size_t n = records.size() - 256; n < records.size(); ++n) recent.insert(logWith(n));
    CHECK_EQ(recent.size(), 256u);

    // An attribute list at one address, longer the second time: its copy grows.
    const std::size_t redefine = indexOf("ZamRedefineFolderAttrs");
    const int list = argumentOf(kFunctions[redefine], Kind::AttrList);
    for (uint16_t count : {2, 5}) {
        standin::enqueue(kFunctions[redefine].name, makeOutcome(redefine, Variant::Full));
        Caller caller;
        makeCaller(redefine, Variant::Full, &caller);
        static Bytes attrs(5 * sizeof(ATTRVALUE));  // at one address both times
        std::copy(caller.memory[list].begin(), caller.memory[list].end(), attrs.begin());
        caller.args[list].pointer = attrs.data();
        caller.args[kFunctions[redefine].args[list].size - 1].value = count;
        const Bytes sent = attrs;  // the library's patch comes back into it
        const CallRecord seen = callOnFrame(&frame, redefine, caller.args);
        CHECK(seen.memory.size() > static_cast<std::size_t>(list) && seen.memory[list] &&
              seen.memory[list]->size() == count * sizeof(ATTRVALUE) &&
              std::equal(seen.memory[list]->begin(), seen.memory[list]->end(), sent.begin()));
    }
    // One memory passed as two arguments of different lengths: each sees its bytes.
    const std::size_t redoc = indexOf("ZamRedefineDocument");
    standin::enqueue(kFunctions[redoc].name, makeOutcome(redoc, Variant::Full));
    Caller caller;
    makeCaller(redoc, Variant::Full, &caller);
    Bytes shared = pattern(sizeof(DOCEVENT), 0x42);
    int memories = 0;
    for (std::size_t i = 0; i < argCount(kFunctions[redoc]); ++i) {
        const Param& a = kFunctions[redoc].args[i];
        if (a.kind != Kind::Memory || a.size > sizeof(DOCEVENT) || memories == 2) continue;
        caller.args[i].pointer = shared.data();
        ++memories;
    }
    CHECK_EQ(memories, 2);
    const Bytes before = shared;
    const CallRecord seen = callOnFrame(&frame, redoc, caller.args);
    for (std::size_t i = 0; i < argCount(kFunctions[redoc]) && i < seen.memory.size(); ++i)
        if (caller.args[i].pointer == shared.data())
            CHECK(seen.memory[i] && std::equal(seen.memory[i]->begin(), seen.memory[i]->end(),
                                               before.begin()));
    standin::reset();
}

Error takeRefusal(const Bytes& b) {
    char why[remote::kMaxReason + 1];
    bool called;
    return remote::readRefusal(b.data(), b.size(), why, &called) ? nullptr : "not a refusal";
}

// The refusal that `answer` must be: of a call the library did not run, saying why.
void isRefusal(const Message& answer, bool calledExpected, int line) {
    char why[remote::kMaxReason + 1] = {};
    bool called = !calledExpected;
    report(remote::readRefusal(answer.data(), answer.size(), why, &called), "a refusal", line);
    report(called == calledExpected && why[0] != '\0', "the refusal's fields", line, why);
}

void refusalsHoldTogether() {
    scenario = "refusals";
    Message m;
    const std::string longReason(300, 'r');
    CHECK_OK(remote::encodeRefusal(indexOf("ZamGetDocument"), true, longReason.c_str(), &m));
    char why[remote::kMaxReason + 1];
    bool called = false;
    CHECK(remote::readRefusal(m.data(), m.size(), why, &called));
    CHECK(called && std::string(why) == longReason.substr(0, remote::kMaxReason));
    CHECK_OK(remote::encodeRefusal(0, false, "why", &m));
    // header 0..8, called 8, length 12, the reason 16..19 and a zero byte
    CHECK_EQ(m.size(), 20u);
    survivesDamage(m, takeRefusal);
    CHECK_REFUSED(takeRefusal(with32(m, 8, 0, 2)));
    CHECK_REFUSED(takeRefusal(with32(m, 12, 3, remote::kMaxReason + 1)));
    CHECK_REFUSED(takeRefusal(with16(m, 6, 0, kFunctionCount)));
    CHECK_REFUSED(takeRefusal(with16(m, 4, 5, 2)));
}

// The surrogate's answer to each kind of message: a call runs and is answered as the
// marshaller's own steps answer it, a read of lent memory gets its bytes, and whatever does not
// hold together is refused before the library is called.
void serviceAnswers() {
    scenario = "the surrogate's answers";
    standin::reset();
    remote::Service service(library, &lentParts);
    const std::size_t get = indexOf("ZamGetDocAndOverlays");
    standin::enqueue(kFunctions[get].name, makeOutcome(get, Variant::Full));
    Caller caller;
    makeCaller(get, Variant::Full, &caller);
    Message call, answer;
    CHECK_OK(remote::encodeCall(get, caller.args, remote::inProcessBuffer, &call));
    service.Answer(call.data(), call.size(), &answer);
    remote::Reply reply;
    CHECK_OK(remote::applyReply(answer.data(), answer.size(), get, caller.args,
                                remote::inProcessBuffer, &reply));
    CHECK_EQ(reply.result, 100 + static_cast<int>(get));
    CHECK_EQ(standin::calls().size(), 1u);

    // The document part it lent, in one piece, then beyond its end.
    const int overlays = argumentOf(kFunctions[get], Kind::Memory);
    const uint8_t* record = caller.memory[overlays].data();
    const AddressField& document = quvwapi::kDocOverlaysAddresses[0];
    const uint32_t address = load32(record + document.offset);
    const uint32_t length = load32(record + document.lengthOffset);
    CHECK(address != 0 && length == 9);
    Message request;
    CHECK_OK(remote::encodeReadLent(address, 0, length, &request));
    service.Answer(request.data(), request.size(), &answer);
    const uint8_t* bytes = nullptr;
    uint32_t count = 0;
    CHECK_OK(remote::applyLentBytes(answer.data(), answer.size(), length, &bytes, &count));
    CHECK_EQ(count, length);
    CHECK(bytes != nullptr &&
          Bytes(bytes, bytes + length) == Bytes(at(address), at(address) + length));
    CHECK_OK(remote::encodeReadLent(address, 1, length, &request));
    service.Answer(request.data(), request.size(), &answer);
    isRefusal(answer, false, __LINE__);

    // Calls that do not hold together, and messages the surrogate is not sent: never run.
    const Bytes shorter = cut(call, call.size() - 4);
    service.Answer(shorter.data(), shorter.size(), &answer);
    isRefusal(answer, false, __LINE__);
    const Bytes reversed = with16(call, 4, 1, 2);
    service.Answer(reversed.data(), reversed.size(), &answer);
    isRefusal(answer, false, __LINE__);
    service.Answer(call.data(), 6, &answer);
    isRefusal(answer, false, __LINE__);
    Message refusal;
    CHECK_OK(remote::encodeRefusal(0, false, "back", &refusal));
    service.Answer(refusal.data(), refusal.size(), &answer);
    isRefusal(answer, false, __LINE__);
    CHECK_EQ(standin::calls().size(), 1u);

    // Every part it lent goes back through the Service; a read after the hand-back is refused.
    const std::size_t free = indexOf("ZamFreeResource");
    for (int k : {0, 1, 100, 101}) {
        STATUSINFO status{};
        status.ulLength = sizeof status;
        const uint32_t part = load32(record + quvwapi::kDocOverlaysAddresses[k].offset);
        const Arg args[3] = {
            {kSession, nullptr}, {0, const_cast<uint8_t*>(at(part))}, {0, &status}};
        CHECK_OK(remote::encodeCall(free, args, remote::inProcessBuffer, &call));
        service.Answer(call.data(), call.size(), &answer);
        CHECK_OK(remote::applyReply(answer.data(), answer.size(), free, args,
                                    remote::inProcessBuffer, &reply));
    }
    CHECK_OK(remote::encodeReadLent(address, 0, length, &request));
    service.Answer(request.data(), request.size(), &answer);
    isRefusal(answer, false, __LINE__);
    CHECK_EQ(standin::liveApiBlocks(), 0);
    CHECK_EQ(standin::pendingOutcomes(), 0);
    standin::reset();
}

Error takeControl(const Bytes& b) {
    const uint8_t* bytes;
    uint32_t length;
    return remote::readControl(remote::Type::Control, b.data(), b.size(), &bytes, &length);
}

// A control message reaches the stand-in's entry, found by name as the surrogate finds it, and
// comes back with its answer; one the entry cannot read is answered with why, and changes
// nothing. A library without the entry refuses control messages.
void controlMessages() {
    scenario = "control messages";
    namespace wire = standin::wire;
    standin::reset();
    Message m;
    const Bytes payload = pattern(7, 1);
    CHECK_OK(remote::encodeControl(remote::Type::Control, payload.data(), payload.size(), &m));
    // header 0..8, length 8, the bytes 12..18 and a zero byte
    CHECK_EQ(m.size(), 20u);
    survivesDamage(m, takeControl);
    CHECK_REFUSED(takeControl(with16(m, 6, 0, 1)));
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    CHECK_REFUSED(
        remote::readControl(remote::Type::ControlAnswer, m.data(), m.size(), &bytes, &length));

    auto entry = reinterpret_cast<remote::ControlEntry>(dlsym(RTLD_DEFAULT, remote::kControlEntry));
    CHECK(entry != nullptr);
    remote::Service service(library, &lentParts, entry);
    Outcome outcome;
    outcome.result = 5;
    outcome.patches.push_back(standin::makePatch(1, 0, {1, 2, 3, 4}));
    const Bytes request = wire::encodeRequest<wire::Enqueue>({"WriteLog", outcome});
    Message answer;
    for (const Bytes& sent : {cut(request, request.size() - 1), request}) {
        CHECK_OK(remote::encodeControl(remote::Type::Control, sent.data(), sent.size(), &m));
        service.Answer(m.data(), m.size(), &answer);
        CHECK_OK(remote::readControl(remote::Type::ControlAnswer, answer.data(), answer.size(),
                                     &bytes, &length));
        wire::Enqueue::AnswerType refused;
        std::string why;
        const bool read =
            wire::readAnswer<wire::Enqueue>(Bytes(bytes, bytes + length), &refused, &why);
        CHECK(read == (sent == request));
        if (read) CHECK(std::get<0>(refused).empty());
        if (!read) CHECK(why == "a request that does not hold together");
    }
    CHECK_EQ(standin::pendingOutcomes(), 1);
    STATUSINFO status{};
    status.ulLength = sizeof status;
    const int result = WriteLog(&status, "n", "m");
    CHECK_EQ(result, 5);
    CHECK_EQ(status.ulLength, 0x04030201u);

    remote::Service without(library, &lentParts);
    CHECK_OK(remote::encodeControl(remote::Type::Control, request.data(), request.size(), &m));
    without.Answer(m.data(), m.size(), &answer);
    isRefusal(answer, false, __LINE__);
    CHECK_EQ(standin::pendingOutcomes(), 0);
    standin::reset();
}

}  // namespace

int main() {
    bindStandIn();
    everyFunctionThroughTheMessages();
    ownBuffersInSegments();
    surrogateRefusesBadCalls();
    proxyRefusesBadReplies();
    lentReadsAreChecked();
    shortReadsComeUpShort();
    copiesKeptByTheCallersAddress();
    refusalsHoldTogether();
    serviceAnswers();
    controlMessages();
    standin::reset();
    if (failures > 0) {
        std::fprintf(stderr, "marshal_test: %d check(s) failed\n", failures);
        return 1;
    }
    std::printf("marshal_test: all checks passed\n");
    return 0;
}
