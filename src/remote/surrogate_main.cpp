// quvwapi-surrogate: the 32-bit process that holds the native API library for a 64-bit bridge.
// The bridge starts it when it loads; it loads the library, resolves its 23 functions by name,
// and serves each of the bridge's channels on a thread of its own, until the bridge ends. The
// bridge's large buffers reach the library in place, in shared segments the control thread maps.
//
//     quvwapi-surrogate --parent=<pid> [--api=<library>] [--threads=1]
//     quvwapi-surrogate.exe --parent=<pid> --handles=<...> [--api=<library>]
//                           [--jvm-folder=<folder>] [--threads=1]
//
// Which library it loads is in api_library.h: on Linux libquvwapi-i386.so beside this program
// unless --api names another file; on Windows the quvwapi.dll --api names, else the one in the
// --jvm-folder (the folder of the JVM's program), else quvwapi.dll by name. With --threads=1 the
// channels' threads hand every request to one thread, which alone calls the library.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quvwapi_calls.h"
#include "remote/api_library.h"
#include "remote/channel.h"
#include "remote/marshal.h"
#include "remote/segments.h"
#include "remote/service.h"
#include "remote/surrogate_files.h"
#include "remote/surrogate_side.h"
#ifdef _WIN32
#include "remote/wide_text.h"
#endif

namespace {

using remote::ChannelResult;
using remote::SurrogateChannel;

// With --threads=1: the one thread on which every request is handled, the channels' threads
// each handing it theirs and waiting until it is done.
class OneThread {
public:
    OneThread() : thread_([this] { Run(); }) { thread_.detach(); }

    void Handle(const std::function<void()>& work) {
        std::unique_lock<std::mutex> lock(mutex_);
        // One hand-over at a time: the next waits until the last is taken and done.
        idle_.wait(lock, [this] { return work_ == nullptr; });
        work_ = &work;
        done_ = false;
        wake_.notify_all();
        idle_.wait(lock, [this] { return done_; });
        work_ = nullptr;
        idle_.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return work_ != nullptr && !done_; });
            lock.unlock();
            (*work_)();
            lock.lock();
            done_ = true;
            idle_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // work for the thread
    std::condition_variable idle_;  // its work done, or the hand-over free
    const std::function<void()>* work_ = nullptr;
    bool done_ = false;
    std::thread thread_;
};

// A message that goes before the request's last one is answered by nobody: a refusal of one
// is only told here.
void TellUnansweredRefusal(const remote::Message& answer) {
    char why[remote::kMaxReason + 1];
    bool called = false;
    if (remote::readRefusal(answer.data(), answer.size(), why, &called))
        std::fprintf(stderr, "%s: a message before the last of its request was refused: %s\n",
                     remote::kSurrogateExecutable, why);
}

// One channel: each request's messages answered in order, on `one` when it is given. The last
// one's answer is written in place, over the request; those before it, which nobody reads, aside.
void Serve(const remote::Library& library, remote::LentParts* lent, remote::ControlEntry control,
           const remote::SegmentTable* segments, OneThread* one,
           std::unique_ptr<SurrogateChannel> channel) {
    remote::Service service(library, lent, control,
                            [segments](uint32_t segment, uint32_t offset, uint32_t length) {
                                return segments->BytesAt(segment, offset, length);
                            });
    remote::Message aside;
    SurrogateChannel::Request request;
    uint32_t length = 0;
    const remote::RoomFor inPlace = [&channel](uint32_t bytes) {
        return channel->ReplyRoom(bytes);
    };
    const remote::Progress written = [&channel](uint32_t bytes) { channel->ReplyWritten(bytes); };
    const std::function<void()> handle = [&] {
        length = 0;
        SurrogateChannel::Message message;
        while (request.Next(&message)) {
            if (message.last) {
                service.Answer(message.bytes, message.length, inPlace, &length, written);
            } else {
                service.Answer(message.bytes, message.length, &aside);
                TellUnansweredRefusal(aside);
            }
        }
    };
    for (;;) {
        if (channel->NextRequest(nullptr, &request) != ChannelResult::Ok) return;
        if (one != nullptr) {
            one->Handle(handle);
        } else {
            handle();
        }
        channel->Answer(length);
    }
}

bool HasOption(int argc, char** argv, const char* option) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

// The surrogate, from its arguments in UTF-8.
int Run(int argc, char** argv) {
    if (int failed = remote::BindToBridge(argc, argv)) return failed;
    // Before the library, which may set handlers of its own: lent memory is copied under this one.
    if (!remote::GuardLentReads())
        std::fprintf(stderr, "%s: lent memory is read through the kernel: no fault handler\n",
                     remote::kSurrogateExecutable);
    // The channels' threads use these until the process ends, exit handlers included: they
    // are never destroyed.
    auto* library = new remote::Library();
    auto* lent = new remote::LentParts();
    auto* segments = new remote::SegmentTable();
    remote::ControlEntry control = nullptr;
    std::string why;
    if (!remote::OpenApiLibrary(argc, argv, library, &control, &why)) {
        std::fprintf(stderr, "%s: %s\n", remote::kSurrogateExecutable, why.c_str());
        return remote::kExitNoApiLibrary;
    }
    OneThread* one = HasOption(argc, argv, remote::kOneThreadOption) ? new OneThread() : nullptr;
    return remote::ServeControl(
        [library, lent, control, segments, one](std::unique_ptr<SurrogateChannel> channel) {
            Serve(*library, lent, control, segments, one, std::move(channel));
        },
        segments);
}

}  // namespace

#ifdef _WIN32
// Built with -municode: the arguments come as Windows keeps them, in UTF-16, and are handed on in
// UTF-8, in which the transport reads its own and a path of the library may hold any character.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> texts;
    for (int i = 0; i < argc; ++i) texts.push_back(remote::Utf8FromWide(argv[i]));
    std::vector<char*> arguments;
    for (std::string& text : texts) arguments.push_back(&text[0]);
    arguments.push_back(nullptr);
    return Run(argc, arguments.data());
}
#else
int main(int argc, char** argv) { return Run(argc, argv); }
#endif
