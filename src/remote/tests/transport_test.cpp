// Tests of the transport between the 64-bit bridge and its 32-bit surrogate: this x86_64 driver
// starts the i386 test child (transport_test_child.cpp) as the bridge starts the surrogate and
// talks to it over channels. What the child gets at its start, the thread its death signal
// follows, round trips and growth, posted messages and batches, sixteen threads at once,
// malformed requests, replies and control requests, a surrogate killed in a call, a parent
// killed under its surrogate, an orderly end, and the round trip's time for the record.
//
// Usage: transport_test <path of transport_test_child>
// The driver runs itself again as the parent of a surrogate in two of the tests
// (--parent-of and --exit-after-start).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/channel.h"
#include "remote/control.h"
#include "remote/doorbell.h"
#include "remote/spawn.h"
#include "remote/surrogate_link.h"
#include "remote/tests/test_service.h"
#include "tests/checks.h"

extern char** environ;

using remote::BridgeChannel;
using remote::ChannelHeader;
using remote::ChannelResult;
using remote::ReplyStatus;
using remote::SurrogateLink;

namespace {

using checks::failures;
using checks::report;

const char* childPath = nullptr;

std::string show(long long v) { return std::to_string(v); }
std::string show(ChannelResult r) { return remote::Describe(r); }
std::string show(const std::string& s) { return '"' + s + '"'; }

template <typename A, typename B>
void checkEqual(const A& a, const B& b, const char* expression, int line) {
    if constexpr (std::is_integral_v<A> && std::is_integral_v<B>) {
        report(static_cast<long long>(a) == static_cast<long long>(b), expression, line,
               show(static_cast<long long>(a)) + " vs " + show(static_cast<long long>(b)));
    } else {
        report(a == b, expression, line, show(a) + " vs " + show(b));
    }
}

#define CHECK_EQ(a, b) checkEqual((a), (b), #a " == " #b, __LINE__)

// ---- fixtures ----

long long MonotonicMillis() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Quick detection of a surrogate that has gone, for tests that wait on one.
remote::LinkOptions QuickOptions() {
    remote::LinkOptions options;
    options.channel.bridge.sleepMillis = 20;
    return options;
}

std::unique_ptr<SurrogateLink> StartChild(const remote::LinkOptions& options = QuickOptions()) {
    std::string error;
    std::unique_ptr<SurrogateLink> link = SurrogateLink::Start(childPath, options, &error);
    report(link != nullptr, "SurrogateLink::Start", __LINE__, error);
    return link;
}

std::unique_ptr<BridgeChannel> OpenChannel(SurrogateLink* link) {
    ChannelResult why = ChannelResult::Ok;
    std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
    report(channel != nullptr, "OpenChannel", __LINE__, remote::Describe(why));
    return channel;
}

using Bytes = std::vector<uint8_t>;

Bytes Message(uint32_t op, uint32_t argument, const Bytes& payload = {}) {
    Bytes message(test_service::kHeadBytes + payload.size());
    std::memcpy(message.data(), &op, 4);
    std::memcpy(message.data() + 4, &argument, 4);
    if (!payload.empty()) std::memcpy(message.data() + 8, payload.data(), payload.size());
    return message;
}

Bytes Pattern(uint32_t length, uint32_t seed) {
    Bytes bytes(length);
    test_service::FillPattern(bytes.data(), length, seed);
    return bytes;
}

Bytes Word(uint32_t value) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// One message as a whole request; the reply copied out.
ChannelResult CallOne(BridgeChannel* channel, const Bytes& message, Bytes* reply) {
    ChannelResult added = channel->AddMessage(message.data(), static_cast<uint32_t>(message.size()));
    if (added != ChannelResult::Ok) return added;
    BridgeChannel::Reply answer;
    const ChannelResult called = channel->Call(&answer);
    if (called == ChannelResult::Ok) reply->assign(answer.bytes, answer.bytes + answer.length);
    return called;
}

ChannelResult Echo(BridgeChannel* channel, const Bytes& payload, Bytes* reply) {
    return CallOne(channel, Message(test_service::kEcho, 0, payload), reply);
}

std::vector<int> OpenDescriptors(pid_t pid) {
    std::vector<int> fds;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return fds;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') fds.push_back(std::atoi(entry->d_name));
    }
    closedir(dir);
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::string ReadLink(const std::string& path) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits up to `millis` for `condition`.
template <typename Condition>
bool Eventually(Condition condition, int millis = 10000) {
    const long long deadline = MonotonicMillis() + millis;
    while (!condition()) {
        if (MonotonicMillis() > deadline) return false;
        usleep(1000);
    }
    return true;
}

// Plays a bridge that writes the header itself: a request of `bytes` in `count` messages
// (whatever the area holds) under `number`, and the reply's status, or 0 when none came.
uint32_t RawRequest(BridgeChannel* channel, uint32_t number, uint32_t bytes, uint32_t count,
                    uint32_t flags, uint32_t blockBytes = 0) {
    ChannelHeader* header = channel->header();
    const uint32_t before = remote::LoadShared(&header->replyBell);
    remote::StoreShared(&header->requestBytes, bytes);
    remote::StoreShared(&header->requestCount, count);
    remote::StoreShared(&header->requestFlags, flags);
    if (blockBytes != 0) remote::StoreShared(&header->blockBytes, blockBytes);
    remote::StoreShared(&header->replyStatus, 0);
    remote::Ring(&header->requestBell, &header->surrogateSleeping, number);
    remote::SpinWindow spin(remote::kMaxSpinMicros);
    const long long deadline = MonotonicMillis() + 10000;
    uint32_t answered = 0;
    if (!remote::WaitForChange(&header->replyBell, &header->bridgeSleeping, before, &spin, 20,
                               [deadline] { return MonotonicMillis() < deadline; }, &answered)) {
        return 0;
    }
    report(answered == number, "the refusal answers the request's number", __LINE__,
           show(static_cast<long long>(answered)));
    return remote::LoadShared(&header->replyStatus);
}

// A message framed in the area at `offset`, as the bridge frames it.
void WriteFrame(BridgeChannel* channel, uint32_t offset, uint32_t length, uint32_t zero = 0) {
    uint8_t* area = reinterpret_cast<uint8_t*>(channel->header()) + remote::kHeaderBytes;
    std::memcpy(area + offset, &length, 4);
    std::memcpy(area + offset + 4, &zero, 4);
}

// ---- tests ----

// The child gets stdin, stdout, stderr, the lifeline and the control socket, and nothing else:
// not the descriptors of this process that lack close-on-exec either. It has this process's
// environment and current directory, but for a preloaded library of another kind than the
// child's (an amd64 one for the i386 child). A new channel adds its memory file and nothing
// else. Started without what the bridge hands over, the child refuses to run.
void childGetsListedDescriptorsEnvironmentAndDirectory() {
    int leaky[2];
    CHECK(pipe(leaky) == 0);  // no O_CLOEXEC: inheritable
    const int leakyFile = open("/dev/null", O_RDONLY);
    char directory[] = "/tmp/transport-test-XXXXXX";
    CHECK(mkdtemp(directory) != nullptr);
    char before[4096];
    CHECK(getcwd(before, sizeof before) != nullptr);
    CHECK(chdir(directory) == 0);
    setenv("QUV_TRANSPORT_TEST", "a value with spaces = and an equals sign", 1);
    const char* const preloadBefore = getenv("LD_PRELOAD");
    const std::string savedPreload = preloadBefore ? preloadBefore : "";
    const std::string wide = "/lib/x86_64-linux-gnu/libc.so.6";
    const std::string narrow = "/lib/i386-linux-gnu/libc.so.6";
    setenv("LD_PRELOAD", (wide + " " + narrow + ":" + wide).c_str(), 1);

    std::unique_ptr<SurrogateLink> link = StartChild();
    if (link) {
        const pid_t pid = link->pid();
        const std::string proc = "/proc/" + std::to_string(pid);
        CHECK((OpenDescriptors(pid) == std::vector<int>{0, 1, 2, 3, 4}));
        for (int fd = 0; fd < 3; ++fd) {
            struct stat ours;
            struct stat theirs;
            if (fstat(fd, &ours) != 0) continue;
            CHECK(stat((proc + "/fd/" + std::to_string(fd)).c_str(), &theirs) == 0);
            CHECK(ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino);
        }
        CHECK(ReadLink(proc + "/fd/3").rfind("pipe:", 0) == 0);
        CHECK(ReadLink(proc + "/fd/4").rfind("socket:", 0) == 0);

        std::string expected;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const bool preload = std::strncmp(*entry, "LD_PRELOAD=", 11) == 0;
            expected += (preload ? "LD_PRELOAD=" + narrow : std::string(*entry)) + '\0';
        }
        const std::string theirs = ReadFile(proc + "/environ");
        CHECK(theirs == expected);
        CHECK(theirs.find("QUV_TRANSPORT_TEST=a value with spaces = and an equals sign") !=
              std::string::npos);
        CHECK_EQ(ReadLink(proc + "/cwd"), std::string(directory));

        std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
        CHECK((OpenDescriptors(pid) == std::vector<int>{0, 1, 2, 3, 4, 5}));
        CHECK(ReadLink(proc + "/fd/5").rfind("/memfd:quvwapi-channel", 0) == 0);
    }

    // Run by hand, with no descriptor beyond stdio, the child says why and exits.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, quiet, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    char* argv[] = {const_cast<char*>(childPath), const_cast<char*>("--parent=1"), nullptr};
    pid_t bare = -1;
    CHECK(posix_spawn(&bare, childPath, &actions, nullptr, argv, environ) == 0);
    posix_spawn_file_actions_destroy(&actions);
    close(quiet);
    int status = 0;
    if (bare > 0) {
        CHECK(waitpid(bare, &status, 0) == bare);
        CHECK(WIFEXITED(status) && WEXITSTATUS(status) == remote::kExitNotStarted);
    }

    link.reset();
    unsetenv("QUV_TRANSPORT_TEST");
    if (preloadBefore) {
        setenv("LD_PRELOAD", savedPreload.c_str(), 1);
    } else {
        unsetenv("LD_PRELOAD");
    }
    CHECK(chdir(before) == 0);
    rmdir(directory);
    close(leaky[0]);
    close(leaky[1]);
    close(leakyFile);
}

// Started at the request of a thread that ends right after, the surrogate lives on: its death
// signal follows the keeper thread that started it, not the thread that asked. A fault shows
// within microseconds of the thread's end; the wait after it only leaves room for that.
void surrogateOutlivesTheThreadThatAskedForIt() {
    std::unique_ptr<SurrogateLink> link;
    std::thread([&link] { link = StartChild(); }).join();
    if (!link) return;
    usleep(200 * 1000);
    CHECK(link->Alive());
    CHECK_EQ(link->Ping(), ChannelResult::Ok);
}

// Empty and 4 KiB messages, sizes around the frame's padding, and a batch answered by its last
// message, each reply's content checked; the channel counts its messages on the child's side.
void messagesMakeRoundTrips() {
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    if (!channel) return;
    uint32_t carried = 0;

    Bytes reply{1};
    CHECK_EQ(CallOne(channel.get(), {}, &reply), ChannelResult::Ok);
    CHECK(reply.empty());
    ++carried;

    for (uint32_t length : {4096u, 1u, 7u, 8u, 9u, 0u, 60000u}) {
        const Bytes payload = Pattern(length, length);
        CHECK_EQ(Echo(channel.get(), payload, &reply), ChannelResult::Ok);
        ++carried;
        CHECK_EQ(reply.size(), 4 + length);
        if (reply.size() != 4 + length) continue;
        CHECK_EQ(ReadWord(reply.data()), carried);
        CHECK(std::equal(payload.begin(), payload.end(), reply.begin() + 4));
    }

    // Three messages, one reply: the last's.
    const Bytes first = Message(test_service::kEcho, 0, Pattern(100, 1));
    const Bytes last = Message(test_service::kEcho, 0, Pattern(33, 2));
    CHECK_EQ(channel->AddMessage(first.data(), static_cast<uint32_t>(first.size())), ChannelResult::Ok);
    CHECK_EQ(channel->AddMessage(nullptr, 0), ChannelResult::Ok);
    CHECK_EQ(channel->AddMessage(last.data(), static_cast<uint32_t>(last.size())), ChannelResult::Ok);
    BridgeChannel::Reply answer;
    CHECK_EQ(channel->Call(&answer), ChannelResult::Ok);
    carried += 3;
    CHECK_EQ(answer.length, 4u + 33u);
    if (answer.length == 4 + 33) {
        CHECK_EQ(ReadWord(answer.bytes), carried);
        CHECK_EQ(test_service::FirstPatternMismatch(answer.bytes + 4, 33, 2), 33u);
    }
}

// A 100 MiB message grows the block on the bridge's side; a 100 MiB reply grows it on the
// surrogate's. Both arrive whole, and the channel goes on with small messages after.
void largeMessagesGrowTheBlock() {
    constexpr uint32_t kLarge = 100u << 20;
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;

    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    if (!channel) return;
    uint8_t* room = nullptr;
    CHECK_EQ(channel->AddMessage(test_service::kHeadBytes + kLarge, &room), ChannelResult::Ok);
    if (room != nullptr) {
        const Bytes head = Message(test_service::kEcho, 0);
        std::memcpy(room, head.data(), head.size());
        test_service::FillPattern(room + head.size(), kLarge, 77);
        BridgeChannel::Reply answer;
        CHECK_EQ(channel->Call(&answer), ChannelResult::Ok);
        CHECK_EQ(answer.length, 4 + kLarge);
        if (answer.length == 4 + kLarge) {
            CHECK_EQ(test_service::FirstPatternMismatch(answer.bytes + 4, kLarge, 77), kLarge);
        }
        CHECK(channel->blockBytes() > kLarge);
    }
    Bytes reply;
    CHECK_EQ(Echo(channel.get(), Pattern(10, 3), &reply), ChannelResult::Ok);
    CHECK(reply.size() == 14 && test_service::FirstPatternMismatch(reply.data() + 4, 10, 3) == 10);

    std::unique_ptr<BridgeChannel> fresh = OpenChannel(link.get());
    if (!fresh) return;
    const Bytes produce = Message(test_service::kProduce, kLarge, Word(99));
    CHECK_EQ(fresh->AddMessage(produce.data(), 12), ChannelResult::Ok);
    BridgeChannel::Reply produced;
    CHECK_EQ(fresh->Call(&produced), ChannelResult::Ok);
    CHECK_EQ(produced.length, kLarge);
    if (produced.length == kLarge) {
        CHECK_EQ(test_service::FirstPatternMismatch(produced.bytes, kLarge, 99), kLarge);
    }
    CHECK(fresh->blockBytes() > kLarge);
    CHECK_EQ(Echo(fresh.get(), Pattern(10, 4), &reply), ChannelResult::Ok);
    CHECK(reply.size() == 14 && test_service::FirstPatternMismatch(reply.data() + 4, 10, 4) == 10);

    // Past the largest block: refused here, and the channel goes on.
    CHECK_EQ(fresh->AddMessage(remote::kMaxBlockBytes, &room), ChannelResult::NoRoom);
    CHECK_EQ(CallOne(fresh.get(), Message(test_service::kTotal, 0), &reply), ChannelResult::Ok);
}

// A posted request is handled before the next one, whose reply sees its effect; a batch
// counts every message and answers the last.
void postedMessagesComeFirst() {
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    if (!channel) return;
    auto post = [&](uint32_t value) {
        CHECK_EQ(channel->AddMessage(Message(test_service::kAdd, value).data(), 8), ChannelResult::Ok);
        CHECK_EQ(channel->Post(), ChannelResult::Ok);
    };
    auto total = [&]() {
        Bytes reply;
        CHECK_EQ(CallOne(channel.get(), Message(test_service::kTotal, 0), &reply), ChannelResult::Ok);
        return reply.size() == 4 ? ReadWord(reply.data()) : 0xFFFFFFFFu;
    };
    post(5);
    CHECK_EQ(total(), 5u);
    post(1);
    post(2);  // collects the first one's reply before it goes out
    CHECK_EQ(total(), 8u);

    for (uint32_t value : {10u, 20u}) {
        CHECK_EQ(channel->AddMessage(Message(test_service::kAdd, value).data(), 8), ChannelResult::Ok);
    }
    CHECK_EQ(total(), 38u);

    CHECK_EQ(channel->AddMessage(Message(test_service::kAdd, 1).data(), 8), ChannelResult::Ok);
    CHECK_EQ(channel->AddMessage(Message(test_service::kAdd, 1).data(), 8), ChannelResult::Ok);
    CHECK_EQ(channel->Post(), ChannelResult::Ok);
    CHECK_EQ(total(), 40u);

    // A post, and nothing after it before the channel ends: its reply is collected at the end.
    post(1);
}

// Sixteen threads, each with a channel of its own, at once: every reply is the one its thread
// asked for, and each channel counts only its own messages. Every few rounds a message larger
// than the first block grows that channel alone.
void sixteenThreadsHaveAChannelEach() {
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    constexpr int kThreads = 16;
    constexpr uint32_t kRounds = 120;
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ChannelResult why = ChannelResult::Ok;
            std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
            if (!channel) {
                ++failed;
                return;
            }
            uint32_t state = static_cast<uint32_t>(t) * 7919u + 1;
            for (uint32_t round = 0; round < kRounds; ++round) {
                state = state * 1103515245u + 12345u;
                const uint32_t length = round % 40 == 39 ? 200000u : (state >> 8) % 6000u;
                const uint32_t seed = static_cast<uint32_t>(t) << 16 | round;
                const Bytes payload = Pattern(length, seed);
                Bytes reply;
                if (Echo(channel.get(), payload, &reply) != ChannelResult::Ok) {
                    ++failed;
                    return;
                }
                if (reply.size() != 4 + length || ReadWord(reply.data()) != round + 1 ||
                    !std::equal(payload.begin(), payload.end(), reply.begin() + 4)) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    CHECK_EQ(failed.load(), 0);
    CHECK_EQ(wrong.load(), 0);
    CHECK(link->Alive());
}

// Requests that do not hold together are refused by the surrogate without harm: a size past
// the block, frames that do not fill the request, an unknown flag, a block size past the file.
// The channel stays in step after each. A request out of sequence is refused too, and the
// surrogate's thread leaves that channel. The surrogate goes on serving.
void surrogateRefusesMalformedRequests() {
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    if (!channel) return;
    const uint32_t area = channel->blockBytes() - remote::kHeaderBytes;
    const auto refused = [](ReplyStatus why) { return static_cast<uint32_t>(why); };

    CHECK_EQ(RawRequest(channel.get(), 1, area + 8, 1, 0), refused(ReplyStatus::RefusedSize));
    WriteFrame(channel.get(), 0, 100);
    CHECK_EQ(RawRequest(channel.get(), 2, 64, 1, 0), refused(ReplyStatus::RefusedFraming));
    WriteFrame(channel.get(), 0, 0, 1);  // the word after the length must be zero
    CHECK_EQ(RawRequest(channel.get(), 3, 8, 1, 0), refused(ReplyStatus::RefusedFraming));
    WriteFrame(channel.get(), 0, 0);
    CHECK_EQ(RawRequest(channel.get(), 4, 8, 2, 0), refused(ReplyStatus::RefusedFraming));
    CHECK_EQ(RawRequest(channel.get(), 5, 8, 1, 0x80), refused(ReplyStatus::RefusedFraming));
    CHECK_EQ(RawRequest(channel.get(), 6, 8, 1, 0, channel->blockBytes() * 4),
             refused(ReplyStatus::RefusedSize));
    remote::StoreShared(&channel->header()->blockBytes, channel->blockBytes());
    // In step: a request that holds together is answered.
    CHECK_EQ(RawRequest(channel.get(), 7, 8, 1, 0), refused(ReplyStatus::Answered));

    const std::size_t open = OpenDescriptors(link->pid()).size();
    CHECK_EQ(RawRequest(channel.get(), 12, 8, 1, 0), refused(ReplyStatus::RefusedSequence));
    // The thread that served the channel is done with it: its memory file is closed.
    CHECK(Eventually([&] { return OpenDescriptors(link->pid()).size() == open - 1; }));
    CHECK_EQ(link->Ping(), ChannelResult::Ok);

    std::unique_ptr<BridgeChannel> other = OpenChannel(link.get());
    Bytes reply;
    if (other) CHECK_EQ(CallOne(other.get(), Message(test_service::kEcho, 0), &reply), ChannelResult::Ok);
}

// Replies that do not hold together are refused by the bridge without harm: a size past the
// block, the reply doorbell rung with another number, a block size past the file. The channel
// is out of use after each; the link and other channels go on.
void bridgeRefusesMalformedReplies() {
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    for (uint32_t op : {test_service::kRogueSize, test_service::kRogueNumber, test_service::kRogueBlock}) {
        std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
        if (!channel) return;
        Bytes reply;
        CHECK_EQ(CallOne(channel.get(), Message(op, 0), &reply), ChannelResult::Corrupt);
        CHECK_EQ(channel->failure(), ChannelResult::Corrupt);
        CHECK_EQ(CallOne(channel.get(), Message(test_service::kEcho, 0), &reply), ChannelResult::Corrupt);
    }
    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    Bytes reply;
    if (channel) CHECK_EQ(Echo(channel.get(), Word(5), &reply), ChannelResult::Ok);
    CHECK(link->Alive());
}

// Control requests that do not hold together are refused: an Open without a descriptor, with
// a pipe, with a memory file not sealed against shrinking, or sealed but not a new channel's;
// an unknown request. One of the wrong size gets no answer, and the next is answered. Here the
// driver starts the child itself, to hold the control socket and the lifeline; the child ends
// when the lifeline closes alone.
void surrogateRefusesMalformedControlRequests() {
    int control[2];
    int lifeline[2];
    CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) == 0);
    CHECK(pipe2(lifeline, O_CLOEXEC) == 0);
    std::string error;
    std::unique_ptr<remote::ChildProcess> child = remote::SpawnFromKeeper(
        childPath, {remote::kParentOption + std::to_string(getpid())},
        {{lifeline[0], remote::kLifelineFd}, {control[1], remote::kControlFd}}, &error);
    report(child != nullptr, "SpawnFromKeeper", __LINE__, error);
    close(lifeline[0]);
    close(control[1]);
    if (!child) return;

    uint32_t id = 0;
    auto ask = [&](remote::ControlType type, int fd) {
        const remote::ControlMessage request{static_cast<uint32_t>(type), ++id, 0, 10, 0, 0, 0};
        CHECK(remote::SendControl(control[0], request, fd));
        remote::ControlMessage answer{};
        int attached = -1;
        pollfd watch{control[0], POLLIN, 0};
        if (poll(&watch, 1, 10000) != 1) return 0u;
        CHECK(remote::ReceiveControl(control[0], &answer, &attached) == remote::Received::Message);
        CHECK_EQ(attached, -1);
        CHECK_EQ(answer.id, id);
        return answer.type;
    };
    const uint32_t refused = static_cast<uint32_t>(remote::ControlType::Refused);
    CHECK_EQ(ask(remote::ControlType::Open, -1), refused);
    int pipeFds[2];
    CHECK(pipe(pipeFds) == 0);
    CHECK_EQ(ask(remote::ControlType::Open, pipeFds[0]), refused);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int unsealed = memfd_create("unsealed", MFD_CLOEXEC);
    CHECK(ftruncate(unsealed, 1 << 16) == 0);
    CHECK_EQ(ask(remote::ControlType::Open, unsealed), refused);
    close(unsealed);
    std::unique_ptr<BridgeChannel> used = BridgeChannel::Create(4096, remote::WaitOptions(), nullptr);
    if (used) {
        remote::StoreShared(&used->header()->requestBell, 3);  // not a new channel
        CHECK_EQ(ask(remote::ControlType::Open, used->fd()), refused);
        remote::StoreShared(&used->header()->requestBell, 0);
        remote::StoreShared(&used->header()->magic, 0);
        CHECK_EQ(ask(remote::ControlType::Open, used->fd()), refused);
    }
    CHECK_EQ(ask(static_cast<remote::ControlType>(99), -1), refused);

    const char shortMessage[5] = "ping";
    CHECK(send(control[0], shortMessage, sizeof shortMessage, MSG_NOSIGNAL) == sizeof shortMessage);
    CHECK_EQ(ask(remote::ControlType::Ping, -1), static_cast<uint32_t>(remote::ControlType::Pong));
    CHECK_EQ(ask(remote::ControlType::Open, -1), refused);
    CHECK((OpenDescriptors(child->pid()) == std::vector<int>{0, 1, 2, 3, 4}));

    // The bridge's end of the lifeline closes, the control socket still open: the child ends
    // by itself.
    close(lifeline[1]);
    CHECK(child->WaitEnded(10000));
    const remote::ChildExit how = child->exitStatus();
    CHECK(how.ended && !how.signalled && how.code == remote::kExitBridgeGone);
    close(control[0]);
}

// SIGKILL to the surrogate in the middle of a call: the waiting call sees it within its
// bounded sleep, the progress word names the message that was running, and the exit says
// which signal it was. The link sees it too.
void killedSurrogateIsSeenByTheWaitingSide() {
    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    if (!channel) return;
    CHECK_EQ(channel->AddMessage(Message(test_service::kAdd, 1).data(), 8), ChannelResult::Ok);
    CHECK_EQ(channel->AddMessage(Message(test_service::kHang, 0).data(), 8), ChannelResult::Ok);
    ChannelResult called = ChannelResult::Ok;
    long long returned = 0;
    std::thread caller([&] {
        BridgeChannel::Reply reply;
        called = channel->Call(&reply);
        returned = MonotonicMillis();
    });
    CHECK(Eventually([&] { return remote::LoadShared(&channel->header()->progress) == 2; }));
    const long long killed = MonotonicMillis();
    kill(link->pid(), SIGKILL);
    caller.join();
    CHECK_EQ(called, ChannelResult::PeerGone);
    CHECK_EQ(channel->progress(), 2u);
    CHECK_EQ(channel->failure(), ChannelResult::PeerGone);
    CHECK(!link->Alive());
    const remote::ChildExit how = link->exitStatus();
    CHECK(how.ended && how.signalled && how.signal == SIGKILL);
    std::printf("      seen %lld ms after the kill (sleeps of 20 ms): %s\n", returned - killed,
                remote::DescribeExit(how).c_str());
    Bytes reply;
    CHECK_EQ(CallOne(channel.get(), Message(test_service::kEcho, 0), &reply), ChannelResult::PeerGone);
    ChannelResult why = ChannelResult::Ok;
    CHECK(link->OpenChannel(&why) == nullptr);
    CHECK_EQ(why, ChannelResult::PeerGone);
}

// The watchdog: a call whose reply has been out longer than the link allows has the surrogate
// killed, and comes back Overdue, not before its time; the progress word still says the message
// had begun. Another thread's call, out for less, sees only that the surrogate has gone.
void watchdogEndsTheSurrogateOfAnOverdueReply() {
    remote::LinkOptions options = QuickOptions();
    options.callTimeoutSeconds = 1;
    std::unique_ptr<SurrogateLink> link = StartChild(options);
    if (!link) return;
    std::unique_ptr<BridgeChannel> first = OpenChannel(link.get());
    std::unique_ptr<BridgeChannel> second = OpenChannel(link.get());
    if (!first || !second) return;
    ChannelResult other = ChannelResult::Ok;
    std::thread later([&] {
        usleep(300000);
        Bytes reply;
        other = CallOne(second.get(), Message(test_service::kHang, 0), &reply);
    });
    const long long sent = MonotonicMillis();
    Bytes reply;
    const ChannelResult overdue = CallOne(first.get(), Message(test_service::kHang, 0), &reply);
    const long long waited = MonotonicMillis() - sent;
    later.join();
    CHECK_EQ(overdue, ChannelResult::Overdue);
    CHECK_EQ(first->failure(), ChannelResult::Overdue);
    CHECK_EQ(first->progress(), 1u);
    CHECK(waited >= 1000);
    CHECK_EQ(other, ChannelResult::PeerGone);
    CHECK(!link->Alive());
    CHECK(link->killedByWatchdog());
    const remote::ChildExit how = link->exitStatus();
    CHECK(how.ended && how.signalled && how.signal == SIGKILL);
    std::printf("      overdue after %lld ms (a limit of 1 s, sleeps of 20 ms)\n", waited);
}

// What a channel's check is told between sleeps is how long the request has been out since it
// was sent: a posted one's reply collected later counts from the post. Overdue from the check
// ends the wait and puts the channel out of use. No surrogate here: nothing answers.
void peerCheckSeesTheTimeSinceTheSend() {
    uint64_t firstLook = 0;
    std::unique_ptr<BridgeChannel> channel = BridgeChannel::Create(
        4096, remote::WaitOptions{0, 5}, [&firstLook](uint64_t waitedNanos) {
            if (firstLook == 0) firstLook = waitedNanos;
            return ChannelResult::Overdue;
        });
    CHECK(channel != nullptr);
    if (!channel) return;
    CHECK_EQ(channel->AddMessage(Message(test_service::kEcho, 0).data(), 8), ChannelResult::Ok);
    CHECK_EQ(channel->Post(), ChannelResult::Ok);
    usleep(200000);
    BridgeChannel::Reply reply;
    CHECK_EQ(channel->CollectPosted(&reply), ChannelResult::Overdue);
    CHECK(firstLook >= 200000000u);
    CHECK_EQ(channel->failure(), ChannelResult::Overdue);
    CHECK_EQ(channel->AddMessage(Message(test_service::kEcho, 0).data(), 8),
             ChannelResult::Overdue);
}

// Runs this program again as `mode`, the parent of a surrogate, which writes what it has to
// say into a pipe. Returns the pid, and the pipe's read end in `*fd`.
pid_t RunSelf(const char* mode, int* fd) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const int inherited = fcntl(pipeFds[1], F_DUPFD, 10);  // without close-on-exec
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string number = std::to_string(inherited);
    char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(mode),
                    const_cast<char*>(childPath), const_cast<char*>(number.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(inherited);
    close(pipeFds[1]);
    *fd = pipeFds[0];
    return pid;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// A parent killed with SIGKILL takes its surrogate with it, by the death signal alone: the
// parent has forked a holder of its descriptors first, so the lifeline and the control socket
// stay open. This driver is a subreaper, so the orphaned surrogate becomes its child: an ended
// surrogate counts as gone before it is reaped (its pidfd is readable), and reaping it tells
// how it ended.
void killedParentTakesItsSurrogate() {
    int fd = -1;
    const pid_t parent = RunSelf("--parent-of", &fd);
    CHECK(parent > 0);
    if (parent <= 0) return;
    // The parent writes the surrogate's pid and the holder's once the surrogate has answered.
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line += c;
    close(fd);
    long surrogate = 0;
    long holder = 0;
    std::istringstream(line) >> surrogate >> holder;
    CHECK(surrogate > 0 && holder > 0);
    const int pidfd = surrogate > 0 ? static_cast<int>(syscall(SYS_pidfd_open, surrogate, 0)) : -1;
    CHECK(pidfd >= 0);
    kill(static_cast<pid_t>(parent), SIGKILL);
    int status = 0;
    CHECK(waitpid(parent, &status, 0) == parent);
    if (pidfd >= 0) {
        pollfd watch{pidfd, POLLIN, 0};
        const bool ended = poll(&watch, 1, 10000) == 1;
        CHECK(ended);
        if (!ended) kill(static_cast<pid_t>(surrogate), SIGKILL);
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        CHECK(waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED) == 0);
        CHECK(info.si_code == CLD_KILLED && info.si_status == SIGKILL);
        close(pidfd);
    }
    if (holder > 0) {
        kill(static_cast<pid_t>(holder), SIGKILL);
        waitpid(static_cast<pid_t>(holder), &status, 0);
    }
}

// An orderly exit of the parent ends the surrogate first, through the exit handler: the
// surrogate exits with 0 rather than being killed. And End() does the same on a running link.
void orderlyExitEndsTheSurrogate() {
    int fd = -1;
    const pid_t parent = RunSelf("--exit-after-start", &fd);
    CHECK(parent > 0);
    if (parent <= 0) return;
    const std::string said = ReadAll(fd);
    int status = 0;
    CHECK(waitpid(parent, &status, 0) == parent);
    CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CHECK_EQ(said, std::string("exited with code 0\n"));

    std::unique_ptr<SurrogateLink> link = StartChild();
    if (!link) return;
    std::unique_ptr<BridgeChannel> channel = OpenChannel(link.get());
    const remote::ChildExit how = link->End(10000);
    CHECK(how.ended && !how.signalled && how.code == 0);
    CHECK(!link->Alive());
}

// For the record, not a check: the median and 99th percentile of an empty message's round
// trip, with both sides spinning and with both sleeping at once.
void roundTripTimes() {
    remote::LinkOptions options;
    std::unique_ptr<SurrogateLink> link = StartChild(options);
    if (!link) return;
    std::string line = "      empty round trip, median / p99:";
    for (uint32_t spin : {remote::kMaxSpinMicros, 0u}) {
        remote::ChannelOptions channelOptions;
        channelOptions.bridge.spinMicros = spin;
        channelOptions.surrogate.spinMicros = spin;
        ChannelResult why = ChannelResult::Ok;
        std::unique_ptr<BridgeChannel> channel = link->OpenChannel(channelOptions, &why);
        CHECK(channel != nullptr);
        if (!channel) return;
        std::vector<double> micros;
        for (int i = 0; i < 3200; ++i) {
            timespec start;
            timespec end;
            clock_gettime(CLOCK_MONOTONIC, &start);
            BridgeChannel::Reply reply;
            const bool ok = channel->AddMessage(nullptr, 0) == ChannelResult::Ok &&
                            channel->Call(&reply) == ChannelResult::Ok;
            clock_gettime(CLOCK_MONOTONIC, &end);
            if (!ok) {
                CHECK(ok);
                return;
            }
            if (i < 200) continue;  // warming up
            micros.push_back((end.tv_sec - start.tv_sec) * 1e6 + (end.tv_nsec - start.tv_nsec) / 1e3);
        }
        std::sort(micros.begin(), micros.end());
        char figures[128];
        std::snprintf(figures, sizeof figures, " %s %.2f / %.2f us%s",
                      spin ? "spinning" : "sleeping at once", micros[micros.size() / 2],
                      micros[micros.size() * 99 / 100], spin ? ";" : "");
        line += figures;
    }
    std::printf("%s\n", line.c_str());
}

// ---- the driver run again as a surrogate's parent ----

// --parent-of <child> <fd>: starts the surrogate, forks a holder of its descriptors, writes
// both pids, and waits to be killed.
// --exit-after-start <child> <fd>: starts the surrogate, has it ended at exit, and returns from
// main; writes how the surrogate ended after that.
int fdToReport = -1;
SurrogateLink* exitingLink = nullptr;

void ReportHowTheSurrogateEnded() {
    const std::string how = remote::DescribeExit(exitingLink->exitStatus()) + "\n";
    if (write(fdToReport, how.data(), how.size()) < 0) _exit(3);
}

int RunAsParent(const std::string& mode, const char* child, int fd) {
    childPath = child;
    fdToReport = fd;
    std::string error;
    SurrogateLink* link = SurrogateLink::Start(child, remote::LinkOptions(), &error).release();
    if (link == nullptr) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    if (mode == "--parent-of") {
        const pid_t holder = fork();
        if (holder == 0) {
            for (;;) pause();
        }
        const std::string line = std::to_string(link->pid()) + " " + std::to_string(holder) + "\n";
        if (write(fd, line.data(), line.size()) < 0) return 2;
        for (;;) pause();
    }
    exitingLink = link;
    std::atexit(ReportHowTheSurrogateEnded);  // runs after the link's handler, registered next
    remote::EndSurrogateAtExit(link, 10000);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4) return RunAsParent(argv[1], argv[2], std::atoi(argv[3]));
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <path of transport_test_child>\n", argv[0]);
        return 2;
    }
    // The first test runs the child from another directory.
    static char absolute[PATH_MAX];
    if (realpath(argv[1], absolute) == nullptr) {
        std::fprintf(stderr, "no %s\n", argv[1]);
        return 2;
    }
    childPath = absolute;
    // Surrogates whose parent this driver killed become its children.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const checks::Test tests[] = {
        {"child gets listed descriptors, environment and directory",
         childGetsListedDescriptorsEnvironmentAndDirectory},
        {"surrogate outlives the thread that asked for it", surrogateOutlivesTheThreadThatAskedForIt},
        {"messages make round trips", messagesMakeRoundTrips},
        {"large messages grow the block", largeMessagesGrowTheBlock},
        {"posted messages come first", postedMessagesComeFirst},
        {"sixteen threads have a channel each", sixteenThreadsHaveAChannelEach},
        {"surrogate refuses malformed requests", surrogateRefusesMalformedRequests},
        {"bridge refuses malformed replies", bridgeRefusesMalformedReplies},
        {"surrogate refuses malformed control requests", surrogateRefusesMalformedControlRequests},
        {"killed surrogate is seen by the waiting side", killedSurrogateIsSeenByTheWaitingSide},
        {"watchdog ends the surrogate of an overdue reply",
         watchdogEndsTheSurrogateOfAnOverdueReply},
        {"peer check sees the time since the send", peerCheckSeesTheTimeSinceTheSend},
        {"killed parent takes its surrogate", killedParentTakesItsSurrogate},
        {"orderly exit ends the surrogate", orderlyExitEndsTheSurrogate},
        {"round trip times", roundTripTimes},
    };
    const int failed = checks::runAll(tests);
    std::printf("%d passed, %d failed\n", static_cast<int>(std::size(tests)) - failed, failed);
    return failed == 0 ? 0 : 1;
}
