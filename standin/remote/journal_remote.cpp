// The journal's interface in the 64-bit test library, beside the 64-bit bridge: the stand-in's
// journal, queues and lent blocks live in the 32-bit surrogate with the stand-in, and each call
// here that they answer is a control request to it (control_wire.h), sent by the bridge's proxy
// on the calling thread's channel, so that it keeps its place among that thread's calls. The
// process heap (heap.cpp) lives here, where the bridge allocates: what is the heap's is answered
// here, and the counts that both sides keep (bad releases, stale uses) are added up.
//
// A request that gets no answer throws: the control natives turn that into a Java exception.
#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>

#include "journal.h"
#include "remote/control_wire.h"
#include "remote/test_link.h"

#define STANDIN_EXPORT __attribute__((visibility("default")))

namespace standin {
namespace {

// The bridge's sender and forgetter, set when its surrogate has started.
std::atomic<QuvSendControl> sendControl{nullptr};
std::atomic<QuvForgetEnded> forgetEnded{nullptr};

// What the heap here counts: releases it refused, and pointer arguments in its freed blocks.
std::atomic<int> badReleaseCount{0};
std::atomic<int> staleUseCount{0};

struct Answer {
    Bytes bytes;
    bool complete = false;
};

void takeAnswer(void* context, const uint8_t* bytes, uint32_t length) {
    auto* answer = static_cast<Answer*>(context);
    try {
        answer->bytes.assign(bytes, bytes + length);
        answer->complete = true;
    } catch (...) {
        answer->complete = false;  // out of memory: told as no answer
    }
}

// Request R of the stand-in in the surrogate, with `args`; its results.
template <typename R, typename... A>
typename R::AnswerType ask(A&&... args) {
    const QuvSendControl send = sendControl.load();
    if (send == nullptr)
        throw std::runtime_error(
            "the 64-bit test library is not joined to a bridge: load quvwjapi, which starts the "
            "surrogate where the stand-in runs, before quvwapi");
    const Bytes request =
        wire::encodeRequest<R>(typename R::ArgsType(std::forward<A>(args)...));
    Answer answer;
    if (const char* why = send(request.data(), static_cast<uint32_t>(request.size()), takeAnswer,
                               &answer))
        throw std::runtime_error(std::string("no answer from the stand-in in the surrogate: ") +
                                 why);
    if (!answer.complete) throw std::bad_alloc();
    typename R::AnswerType results;
    std::string why;
    if (!wire::readAnswer<R>(answer.bytes, &results, &why)) throw std::runtime_error(why);
    return results;
}

template <typename R, typename... A>
auto askOne(A&&... args) {
    return std::get<0>(ask<R>(std::forward<A>(args)...));
}

// The test library's check of a call's pointer arguments (test_link.h), with the heap held so
// that no freed block leaves the quarantine under it.
void checkArguments(const void* const* pointers, std::size_t count) {
    const std::unique_lock<std::mutex> heap = holdHeap();
    for (std::size_t i = 0; i < count; ++i)
        if (pointers[i] != nullptr && freedHeapRoom(pointers[i])) ++staleUseCount;
}

}  // namespace

// Both sides, the heap here first: were the surrogate gone, this side still starts afresh. The
// bridge forgets what ended surrogates issued, so that a session or address a test names
// reaches the stand-in, as it would had no test before it ended one.
void reset() {
    resetHeap();
    if (const QuvForgetEnded forget = forgetEnded.load()) forget();
    badReleaseCount = 0;
    staleUseCount = 0;
    ask<wire::Reset>();
}

void setQuiet(bool on) {
    ask<wire::SetQuiet>(on);
    setHeapQuiet(on);
}

void setStrict(bool on) { ask<wire::SetStrict>(on); }

std::string enqueue(const std::string& function, Outcome outcome) {
    return askOne<wire::Enqueue>(function, std::move(outcome));
}

std::vector<CallRecord> calls() { return askOne<wire::Calls>(); }

int liveApiBlocks() { return askOne<wire::LiveApiBlocks>(); }

int badReleases() { return badReleaseCount + askOne<wire::BadReleases>(); }

int staleUses() { return staleUseCount + askOne<wire::StaleUses>(); }

int pendingOutcomes() { return askOne<wire::PendingOutcomes>(); }

std::vector<int> handedBack() { return askOne<wire::HandedBack>(); }

bool openArchive(const std::string& path) { return askOne<wire::OpenArchive>(path); }

void closeArchive() { ask<wire::CloseArchive>(); }

std::string takeMistakes() { return askOne<wire::TakeMistakes>(); }

// The stand-in's, which lays out the records it patches: the same table as here (include/), and
// the same offsets, as remote_records_check.cpp holds for this build.
std::string describeLayouts() { return askOne<wire::DescribeLayouts>(); }

std::string armCrash(const std::string& function, int32_t nth, uint32_t how, bool after) {
    return askOne<wire::ArmCrash>(function, nth, how, after);
}

void countBadRelease() { ++badReleaseCount; }

}  // namespace standin

extern "C" STANDIN_EXPORT QuvCheckArguments QuvJoinTestLibrary(QuvSendControl send,
                                                                QuvForgetEnded forget) {
    standin::forgetEnded = forget;
    standin::sendControl = send;
    return standin::checkArguments;
}
