// The control of the stand-in across the two processes of the 64-bit build: the Java test kit's
// natives run in the 64-bit test library, the journal and the queues live with the stand-in in
// the 32-bit surrogate, and each of journal.h's functions that the stand-in answers travels as
// one request and its answer (the bytes of marshal.h's control messages).
//
// One table below gives each request's arguments and answer as C++ types; both sides read and
// write them with the same Writer and Reader, so the two cannot drift apart. Every number is a
// little-endian u32 (an i64 two), a bool or an optional's presence a u32 of 0 or 1, a text or
// bytes a u32 length and the bytes, a list a u32 count and its entries, a record its fields in
// order. A request is its Op and its arguments; an answer is u32 0 and the results, or u32 1 and
// why the stand-in could not carry the request out. Neither side trusts the other's bytes: a
// Reader fails, rather than reads or allocates past the end, and a request or answer with bytes
// left over is refused whole.
#ifndef STANDIN_REMOTE_CONTROL_WIRE_H
#define STANDIN_REMOTE_CONTROL_WIRE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "journal.h"

namespace standin {
namespace wire {

enum class Op : uint32_t {
    Reset = 1,
    SetQuiet,
    SetStrict,
    Enqueue,
    Calls,
    LiveApiBlocks,
    BadReleases,
    StaleUses,
    PendingOutcomes,
    HandedBack,
    OpenArchive,
    CloseArchive,
    TakeMistakes,
    DescribeLayouts,
    ArmCrash,
};

// One request: its Op, the types of its arguments and of its answer.
template <Op op, typename Args, typename Answer>
struct Request {
    static constexpr Op kOp = op;
    using ArgsType = Args;
    using AnswerType = Answer;
};

template <typename... T>
using Of = std::tuple<T...>;

// The requests, each named as the journal.h function that answers it in the surrogate.
using Reset = Request<Op::Reset, Of<>, Of<>>;
using SetQuiet = Request<Op::SetQuiet, Of<bool>, Of<>>;
using SetStrict = Request<Op::SetStrict, Of<bool>, Of<>>;
using Enqueue = Request<Op::Enqueue, Of<std::string, Outcome>, Of<std::string>>;
using Calls = Request<Op::Calls, Of<>, Of<std::vector<CallRecord>>>;
using LiveApiBlocks = Request<Op::LiveApiBlocks, Of<>, Of<int32_t>>;
using BadReleases = Request<Op::BadReleases, Of<>, Of<int32_t>>;
using StaleUses = Request<Op::StaleUses, Of<>, Of<int32_t>>;
using PendingOutcomes = Request<Op::PendingOutcomes, Of<>, Of<int32_t>>;
using HandedBack = Request<Op::HandedBack, Of<>, Of<std::vector<int32_t>>>;
using OpenArchive = Request<Op::OpenArchive, Of<std::string>, Of<bool>>;
using CloseArchive = Request<Op::CloseArchive, Of<>, Of<>>;
using TakeMistakes = Request<Op::TakeMistakes, Of<>, Of<std::string>>;
using DescribeLayouts = Request<Op::DescribeLayouts, Of<>, Of<std::string>>;
using ArmCrash = Request<Op::ArmCrash, Of<std::string, int32_t, uint32_t, bool>, Of<std::string>>;

// The fields of the records that travel, in their order on the wire: fieldsOf(record, f) hands
// them all to `f` at once, for a Writer or a Reader.
#define STANDIN_WIRE_FIELDS(Record, ...)                 \
    template <typename F>                                \
    void fieldsOf(Record& r, F&& f) {                    \
        f(__VA_ARGS__);                                  \
    }                                                    \
    template <typename F>                                \
    void fieldsOf(const Record& r, F&& f) {              \
        f(__VA_ARGS__);                                  \
    }
STANDIN_WIRE_FIELDS(Patch, r.argument, r.offset, r.bytes, r.block, r.through, r.from)
STANDIN_WIRE_FIELDS(Outcome, r.result, r.status, r.list, r.count, r.patches)
STANDIN_WIRE_FIELDS(CallRecord, r.function, r.values, r.memory, r.buffers)
#undef STANDIN_WIRE_FIELDS

class Writer {
public:
    template <typename... T>
    void operator()(const T&... values) {
        (put(values), ...);
    }
    Bytes take() { return std::move(out_); }

private:
    void put(uint32_t v);
    void put(int32_t v) { put(static_cast<uint32_t>(v)); }
    void put(int64_t v);
    void put(bool v) { put(uint32_t{v ? 1u : 0u}); }
    void put(Op op) { put(static_cast<uint32_t>(op)); }
    void put(const std::string& text) { raw(text.data(), text.size()); }
    void put(const Bytes& bytes) { raw(bytes.data(), bytes.size()); }
    void raw(const void* bytes, std::size_t length);
    template <typename T>
    void put(const std::optional<T>& v) {
        put(v.has_value());
        if (v) put(*v);
    }
    template <typename T>
    void put(const std::vector<T>& list) {
        put(static_cast<uint32_t>(list.size()));
        for (const T& v : list) put(v);
    }
    template <typename T, std::size_t N>
    void put(const std::array<T, N>& list) {
        for (const T& v : list) put(v);
    }
    template <typename T>
    auto put(const T& record) -> decltype(fieldsOf(record, *this)) {
        fieldsOf(record, *this);
    }

    Bytes out_;
};

// Reads what a Writer wrote. Once a read fails, every later one fails too, and ok() tells.
class Reader {
public:
    Reader(const uint8_t* bytes, std::size_t length) : at_(bytes), end_(bytes + length) {}

    template <typename... T>
    void operator()(T&... values) {
        (get(values), ...);
    }
    bool ok() const { return ok_; }
    bool atEnd() const { return ok_ && at_ == end_; }

private:
    void get(uint32_t& v);
    void get(int32_t& v);
    void get(int64_t& v);
    void get(bool& v);
    void get(Op& op);
    void get(std::string& text);
    void get(Bytes& bytes);
    // A count of entries, each of at least 4 bytes: more than the rest holds fails here, before
    // anything is allocated for them.
    std::size_t count();
    template <typename T>
    void get(std::optional<T>& v) {
        bool present = false;
        get(present);
        v.reset();
        if (!present || !ok_) return;
        v.emplace();
        get(*v);
    }
    template <typename T>
    void get(std::vector<T>& list) {
        list.clear();
        const std::size_t n = count();
        list.reserve(n);
        for (std::size_t i = 0; ok_ && i < n; ++i) get(list.emplace_back());
    }
    template <typename T, std::size_t N>
    void get(std::array<T, N>& list) {
        for (T& v : list) get(v);
    }
    template <typename T>
    auto get(T& record) -> decltype(fieldsOf(record, *this)) {
        fieldsOf(record, *this);
    }

    const uint8_t* at_;
    const uint8_t* end_;
    bool ok_ = true;
};

template <typename R>
Bytes encodeRequest(const typename R::ArgsType& args) {
    Writer w;
    w(R::kOp);
    std::apply(w, args);
    return w.take();
}

// An answer that carries results, or why the request could not be carried out.
template <typename R>
Bytes encodeAnswer(const typename R::AnswerType& results) {
    Writer w;
    w(uint32_t{0});
    std::apply(w, results);
    return w.take();
}
Bytes encodeFailure(const std::string& why);

// The request's Op; false for bytes that do not start with one. The arguments follow in `r`.
bool readOp(Reader& r, Op* op);

// The arguments of request R after its Op; false when they do not hold together or bytes are
// left over.
template <typename R>
bool readArgs(Reader& r, typename R::ArgsType* args) {
    std::apply(r, *args);
    return r.atEnd();
}

// The results of R's answer; otherwise, in `*why`, what went wrong: the stand-in's reason, or
// that the answer does not hold together.
template <typename R>
bool readAnswer(const Bytes& answer, typename R::AnswerType* results, std::string* why) {
    Reader r(answer.data(), answer.size());
    uint32_t failed = 2;
    r(failed);
    if (r.ok() && failed == 1) {
        r(*why);
        if (!r.atEnd()) *why = "the stand-in failed and said nothing that holds together";
        return false;
    }
    if (failed == 0) std::apply(r, *results);
    if (failed != 0 || !r.atEnd()) {
        *why = "an answer from the stand-in that does not hold together";
        return false;
    }
    return true;
}

}  // namespace wire
}  // namespace standin

#endif  // STANDIN_REMOTE_CONTROL_WIRE_H
