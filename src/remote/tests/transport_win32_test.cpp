// The transport on Windows: this x64 driver starts the i686 test child
// (transport_test_child.cpp) as the bridge starts the surrogate and talks to it over channels:
// what the child inherits, round trips, an area grown by either side (a new section each
// time), a request grown twice before it goes, a reply streamed into a grown area, several
// threads at once, a shared segment and the bridge's heap's blocks in segments, a
// child killed in a call and one ended by the watchdog, the orderly end, no handle inherited
// beyond the listed ones, a child that ends with its bridge's process, and a child started by
// hand without the bridge's handles.
//
// Usage: transport_win32_test <path of transport_test_child.exe>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote/channel.h"
#include "remote/control.h"
#include "process_heap.h"
#include "remote/segments.h"
#include "remote/shared_buffers.h"
#include "remote/spawn.h"
#include "remote/surrogate_link.h"
#include "remote/tests/test_service.h"
#include "remote/wide_text.h"
#include "tests/checks.h"

using remote::BridgeChannel;
using remote::ChannelResult;
using remote::SurrogateLink;

namespace {

std::string child;

std::unique_ptr<SurrogateLink> Start(const remote::LinkOptions& options = remote::LinkOptions()) {
    std::string error;
    std::unique_ptr<SurrogateLink> link = SurrogateLink::Start(child, options, &error);
    if (!link) std::fprintf(stderr, "  the child did not start: %s\n", error.c_str());
    return link;
}

// One message of the test service: operation, argument, payload.
std::vector<uint8_t> Message(uint32_t op, uint32_t argument, const void* payload = nullptr,
                             uint32_t length = 0) {
    std::vector<uint8_t> bytes(test_service::kHeadBytes + length);
    std::memcpy(bytes.data(), &op, 4);
    std::memcpy(bytes.data() + 4, &argument, 4);
    if (length > 0) std::memcpy(bytes.data() + test_service::kHeadBytes, payload, length);
    return bytes;
}

ChannelResult Call(BridgeChannel* channel, const std::vector<uint8_t>& message,
                   std::vector<uint8_t>* reply) {
    ChannelResult r = channel->AddMessage(message.data(), static_cast<uint32_t>(message.size()));
    BridgeChannel::Reply got;
    if (r == ChannelResult::Ok) r = channel->Call(&got);
    if (r == ChannelResult::Ok) reply->assign(got.bytes, got.bytes + got.length);
    return r;
}

std::vector<uint8_t> Pattern(uint32_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    test_service::FillPattern(bytes.data(), length, seed);
    return bytes;
}

// The echo of `payload`: the channel's count of messages, then the payload.
bool EchoHolds(const std::vector<uint8_t>& reply, const std::vector<uint8_t>& payload) {
    return reply.size() == payload.size() + 4 &&
           std::memcmp(reply.data() + 4, payload.data(), payload.size()) == 0;
}

void RoundTripsAndGrowthBothWays() {
    auto link = Start();
    if (!link) return CHECK(false);
    CHECK(link->Ping() == ChannelResult::Ok);
    ChannelResult why = ChannelResult::Ok;
    std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
    if (!channel) return CHECK(why == ChannelResult::Ok && false);
    const uint32_t first = channel->blockBytes();
    std::vector<uint8_t> reply;
    // A small one, a request larger than the block (the bridge's new section), a reply larger
    // than that (the child's), and a small one again through what both ended with.
    const std::vector<uint8_t> small = Pattern(100, 1);
    CHECK(Call(channel.get(), Message(test_service::kEcho, 0, small.data(), 100), &reply) == ChannelResult::Ok);
    CHECK(EchoHolds(reply, small));
    const std::vector<uint8_t> large = Pattern(3 << 20, 2);
    CHECK(Call(channel.get(), Message(test_service::kEcho, 0, large.data(), 3 << 20), &reply) == ChannelResult::Ok);
    CHECK(EchoHolds(reply, large));
    CHECK(channel->blockBytes() > first);
    const uint32_t grown = channel->blockBytes();
    const uint32_t seed = 7;
    CHECK(Call(channel.get(), Message(test_service::kProduce, 9 << 20, &seed, 4), &reply) == ChannelResult::Ok);
    CHECK(reply.size() == (9u << 20) &&
          test_service::FirstPatternMismatch(reply.data(), 9 << 20, seed) == 9u << 20);
    CHECK(channel->blockBytes() > grown);
    CHECK(Call(channel.get(), Message(test_service::kEcho, 0, small.data(), 100), &reply) == ChannelResult::Ok);
    CHECK(EchoHolds(reply, small));
    // Grown twice before the request goes: the section given in between is taken back, and
    // the child maps the last.
    const std::vector<uint8_t> adds = Message(test_service::kAdd, 5, large.data(), 1 << 20);
    const std::vector<uint8_t> more = Pattern(24 << 20, 3);
    CHECK(channel->AddMessage(adds.data(), static_cast<uint32_t>(adds.size())) == ChannelResult::Ok);
    const std::vector<uint8_t> echo = Message(test_service::kEcho, 0, more.data(), 24 << 20);
    CHECK(channel->AddMessage(echo.data(), static_cast<uint32_t>(echo.size())) == ChannelResult::Ok);
    BridgeChannel::Reply got;
    CHECK(channel->Call(&got) == ChannelResult::Ok);
    CHECK(got.length == more.size() + 4 && std::memcmp(got.bytes + 4, more.data(), more.size()) == 0);
    CHECK(Call(channel.get(), Message(test_service::kTotal, 0), &reply) == ChannelResult::Ok);
    uint32_t total = 0;
    if (reply.size() == 4) std::memcpy(&total, reply.data(), 4);
    CHECK(total == 5);
    channel.reset();
    CHECK(link->End(5000).ended);
    CHECK(link->exitStatus().code == 0);
}

// A reply told written step by step, as lent content is, into an area the child grew for it:
// the bridge follows the new section while the reply is still being written.
void StreamedIntoAGrownArea() {
    auto link = Start();
    if (!link) return CHECK(false);
    ChannelResult why;
    std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
    if (!channel) return CHECK(false);
    constexpr uint32_t kBytes = 5 << 20;
    const uint32_t seed = 21;
    const uint32_t first = channel->blockBytes();
    const std::vector<uint8_t> stream = Message(test_service::kStream, kBytes, &seed, 4);
    CHECK(channel->AddMessage(stream.data(), static_cast<uint32_t>(stream.size())) == ChannelResult::Ok);
    CHECK(channel->Post() == ChannelResult::Ok);
    // Until the child has written all of it, and waits to answer.
    for (int i = 0; i < 10000 && remote::LoadShared(&channel->header()->replyWritten) < kBytes; ++i)
        Sleep(1);
    std::vector<uint8_t> streamed;
    uint32_t looks = 0;
    BridgeChannel::Reply reply;
    CHECK(channel->CollectPosted(&reply, [&](const uint8_t* area, uint32_t written) {
        ++looks;
        streamed.assign(area, area + written);
        if (written >= kBytes) remote::StoreShared(&channel->header()->requestSpare[0], 1);
    }) == ChannelResult::Ok);
    CHECK(looks >= 1 && channel->blockBytes() > first);
    CHECK(streamed.size() == kBytes &&
          test_service::FirstPatternMismatch(streamed.data(), kBytes, seed) == kBytes);
    CHECK(reply.length == kBytes &&
          test_service::FirstPatternMismatch(reply.bytes, kBytes, seed) == kBytes);
}

void ThreadsEachOnAChannel() {
    auto link = Start();
    if (!link) return CHECK(false);
    constexpr int kThreads = 8;
    constexpr uint32_t kCalls = 300;
    std::vector<uint32_t> totals(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&link, &totals, t] {
            ChannelResult why;
            std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
            if (!channel) return;
            std::vector<uint8_t> reply;
            for (uint32_t i = 0; i < kCalls; ++i) {
                const std::vector<uint8_t> add = Message(test_service::kAdd, t + 1);
                if (channel->AddMessage(add.data(), static_cast<uint32_t>(add.size())) != ChannelResult::Ok ||
                    channel->Post() != ChannelResult::Ok)
                    return;
            }
            if (Call(channel.get(), Message(test_service::kTotal, 0), &reply) == ChannelResult::Ok &&
                reply.size() == 4)
                std::memcpy(&totals[t], reply.data(), 4);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) CHECK(totals[t] == kCalls * (t + 1));
}

void SegmentSharedWithTheChild() {
    auto link = Start();
    if (!link) return CHECK(false);
    SurrogateLink* l = link.get();
    remote::SegmentPool pool(
        [l](uint32_t segment, remote::OsHandle fd, uint32_t bytes, uint32_t* address, bool* gone) {
            const ChannelResult r = l->MapSegment(segment, fd, bytes, address);
            *gone = r == ChannelResult::PeerGone;
            return r == ChannelResult::Ok;
        },
        [l](uint32_t segment) { l->UnmapSegment(segment); });
    auto* block = static_cast<uint8_t*>(pool.Take(2 << 20));
    if (block == nullptr) return CHECK(false);
    test_service::FillPattern(block, 2 << 20, 11);
    remote::SegmentPlace place;
    CHECK(pool.Find(block + 4096, &place) && place.offset == 4096);
    ChannelResult why;
    std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
    if (!channel) return CHECK(false);
    const uint32_t where[2] = {0, 2 << 20};
    std::vector<uint8_t> reply;
    CHECK(Call(channel.get(), Message(test_service::kSegment, place.segment, where, 8), &reply) == ChannelResult::Ok);
    CHECK(reply.size() == (2u << 20) && std::memcmp(reply.data(), block, reply.size()) == 0);
    // Past its end the child finds nothing.
    const uint32_t beyond[2] = {1 << 20, (1 << 20) + 1};
    CHECK(Call(channel.get(), Message(test_service::kSegment, place.segment, beyond, 8), &reply) == ChannelResult::Ok);
    CHECK(reply.empty());
    CHECK(pool.Give(block));
}

// The x64 bridge's process heap (process_heap.h): its content buffers from 1 MiB lie in
// sections the child maps, are kept for the next one, and once the child's segments are
// forgotten a lent one is given back as this process's memory only, never to Windows' heap.
void HeapContentBuffersInSections() {
    static std::shared_ptr<SurrogateLink> current;
    current = std::shared_ptr<SurrogateLink>(Start().release());
    if (!current) return CHECK(false);
    remote::ShareOwnBuffers([] { return current; });
    uint32_t segment = 0, offset = 0, room = 0;
    void* small = ProcessHeapAllocShared(64 * 1024);
    CHECK(small != nullptr && !remote::SegmentOfOwnBuffer(small, &segment, &offset, &room));
    ProcessHeapFree(small);
    auto* big = static_cast<uint8_t*>(ProcessHeapAllocShared(3 << 20));
    if (big == nullptr) return CHECK(false);
    CHECK(remote::SegmentOfOwnBuffer(big, &segment, &offset, &room) && offset == 0 &&
          room >= (3u << 20));
    test_service::FillPattern(big, 3 << 20, 5);
    ChannelResult why;
    std::unique_ptr<BridgeChannel> channel = current->OpenChannel(&why);
    if (!channel) return CHECK(false);
    const uint32_t where[2] = {0, 3 << 20};
    std::vector<uint8_t> reply;
    CHECK(Call(channel.get(), Message(test_service::kSegment, segment, where, 8), &reply) == ChannelResult::Ok);
    CHECK(reply.size() == (3u << 20) && std::memcmp(reply.data(), big, reply.size()) == 0);
    ProcessHeapFree(big);
    CHECK(remote::SharedSegments() == 1);
    CHECK(ProcessHeapAllocShared(3 << 20) == big);  // the one kept
    ProcessHeapFree(big);
    void* lent = ProcessHeapAllocShared(2 << 20);
    remote::ForgetSharedSegments();
    CHECK(lent != nullptr && remote::SharedSegments() == 1);
    ProcessHeapFree(lent);
    CHECK(remote::SharedSegments() == 0);
    channel.reset();
    current.reset();
}

void KilledInACall() {
    auto link = Start();
    if (!link) return CHECK(false);
    ChannelResult why;
    std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
    if (!channel) return CHECK(false);
    std::thread killer([&link] {
        Sleep(300);
        HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(link->pid()));
        if (process != nullptr) {
            TerminateProcess(process, 3);
            CloseHandle(process);
        }
    });
    std::vector<uint8_t> reply;
    CHECK(Call(channel.get(), Message(test_service::kHang, 0), &reply) == ChannelResult::PeerGone);
    killer.join();
    CHECK(!link->Alive());
    CHECK(link->exitStatus().code == 3);
    CHECK(!remote::EndedByKill(link->exitStatus()));
    CHECK(link->Ping() == ChannelResult::PeerGone);
}

void EndedByTheWatchdog() {
    remote::LinkOptions options;
    options.callTimeoutSeconds = 1;
    auto link = Start(options);
    if (!link) return CHECK(false);
    ChannelResult why;
    std::unique_ptr<BridgeChannel> channel = link->OpenChannel(&why);
    if (!channel) return CHECK(false);
    std::vector<uint8_t> reply;
    CHECK(Call(channel.get(), Message(test_service::kHang, 0), &reply) == ChannelResult::Overdue);
    CHECK(link->killedByWatchdog() && remote::EndedByKill(link->exitStatus()));
    CHECK(remote::DescribeExit(link->exitStatus()) == "exited with code 9");
}

// An inheritable handle of the driver's that is not on the list must not reach the child.
void OnlyTheListedHandlesInherited() {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE event = CreateEventW(&inheritable, TRUE, TRUE, nullptr);
    if (event == nullptr) return CHECK(false);
    auto link = Start();
    if (!link) return CHECK(false);
    HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, static_cast<DWORD>(link->pid()));
    HANDLE there = nullptr;
    bool same = false;
    if (process != nullptr &&
        DuplicateHandle(process, event, GetCurrentProcess(), &there, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        // Something is at that number in the child: the same event only if it follows ours.
        const bool setThere = WaitForSingleObject(there, 0) == WAIT_OBJECT_0;
        ResetEvent(event);
        same = setThere && WaitForSingleObject(there, 0) == WAIT_TIMEOUT;
        CloseHandle(there);
    }
    CHECK(process != nullptr);
    CHECK(!same);
    if (process != nullptr) CloseHandle(process);
    CloseHandle(event);
}

// The driver runs itself as a bridge's process that ends abruptly under its surrogate, which
// must end with it: the surrogate's number goes to standard output first.
int ParentOfASurrogate() {
    auto link = Start();
    if (!link) return 1;
    std::printf("%lu\n", static_cast<unsigned long>(link->pid()));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 5);
    return 0;
}

void EndsWithItsBridge() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self, length) + L"\" \"" + remote::WideFromUtf8(child) +
                        L"\" --parent-of-a-surrogate";
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return CHECK(false);
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    const bool made = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                     nullptr, nullptr, &startup, &started) != 0;
    CloseHandle(writeEnd);
    if (!made) {
        CloseHandle(readEnd);
        return CHECK(false);
    }
    char said[64] = {};
    DWORD got = 0;
    ReadFile(readEnd, said, sizeof said - 1, &got, nullptr);
    CloseHandle(readEnd);
    WaitForSingleObject(started.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CHECK(code == 5);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    const unsigned long pid = std::strtoul(said, nullptr, 10);
    HANDLE surrogate = pid != 0 ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
    // Gone already, or going: it must end within a few seconds of its bridge.
    CHECK(pid != 0);
    if (surrogate != nullptr) {
        CHECK(WaitForSingleObject(surrogate, 10000) == WAIT_OBJECT_0);
        CloseHandle(surrogate);
    }
}

void StartedWithoutTheBridge() {
    // By hand, and with handles that name no process of the bridge's.
    for (const char* arguments : {"", " --parent=1 --handles=4,8"}) {
        std::wstring line = L"\"" + remote::WideFromUtf8(child) + L"\"" + remote::WideFromUtf8(arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &started))
            return CHECK(false);
        WaitForSingleObject(started.hProcess, 10000);
        DWORD code = 0;
        GetExitCodeProcess(started.hProcess, &code);
        CHECK(code == static_cast<DWORD>(remote::kExitNotStarted));
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <transport_test_child.exe>\n", argv[0]);
        return 2;
    }
    child = argv[1];
    if (argc == 3 && std::strcmp(argv[2], "--parent-of-a-surrogate") == 0) return ParentOfASurrogate();
    const checks::Test tests[] = {
        {"round trips, and an area grown by either side", RoundTripsAndGrowthBothWays},
        {"a reply streamed into an area grown for it", StreamedIntoAGrownArea},
        {"eight threads, each on a channel of its own", ThreadsEachOnAChannel},
        {"a shared segment, as the child maps it", SegmentSharedWithTheChild},
        {"the bridge's heap puts large content buffers in sections", HeapContentBuffersInSections},
        {"a child killed in a call", KilledInACall},
        {"a call past the watchdog's limit", EndedByTheWatchdog},
        {"only the listed handles inherited", OnlyTheListedHandlesInherited},
        {"a surrogate ends with its bridge's process", EndsWithItsBridge},
        {"a child started without the bridge's handles", StartedWithoutTheBridge},
    };
    const int failed = checks::runAll(tests);
    std::printf("%d passed, %d failed\n", static_cast<int>(sizeof tests / sizeof tests[0]) - failed, failed);
    return failed == 0 ? 0 : 1;
}
