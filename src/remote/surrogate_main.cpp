// quvwapi-surrogate: the 32-bit process that holds the native API library for a 64-bit bridge.
// The bridge starts it when it loads; it loads the library, resolves its 23 functions by name,
// and serves each of the bridge's channels on a thread of its own, until the bridge ends. The
// bridge's large buffers reach the library in place, in shared segments the control thread maps.
//
//     quvwapi-surrogate --parent=<pid> [--api=<library>] [--threads=1]
//
// The library is libquvwapi-i386.so beside this program unless --api names another file. With
// --threads=1 the channels' threads hand every request to one thread, which alone calls the
// library.
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "quvwapi_calls.h"
#include "remote/channel.h"
#include "remote/marshal.h"
#include "remote/segments.h"
#include "remote/service.h"
#include "remote/surrogate_files.h"
#include "remote/surrogate_side.h"

namespace {

using remote::ChannelResult;
using remote::SurrogateChannel;

// The library's file: the one --api names, else kApiLibrary beside this program.
std::string LibraryPath(int argc, char** argv) {
    constexpr std::size_t option = sizeof remote::kApiOption - 1;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], remote::kApiOption, option) == 0) return argv[i] + option;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
    return folder + remote::kApiLibrary;
}

// Loads the library and finds its functions, and its control entry when it has one (the
// stand-in's: the API library has none); false with `*why` set when it cannot.
bool LoadLibrary(const std::string& path, remote::Library* library, remote::ControlEntry* control,
                 std::string* why) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        *why = "cannot load the native API library " + path + ": " + (error ? error : "?");
        return false;
    }
    for (std::size_t f = 0; f < quvwapi::kFunctionCount; ++f) {
        void* found = dlsym(handle, quvwapi::kFunctions[f].name);
        if (found == nullptr) {
            *why = "the native API library " + path + " lacks " + quvwapi::kFunctions[f].name;
            return false;
        }
        (*library)[f] = reinterpret_cast<remote::AnyFunction>(found);
    }
    *control = reinterpret_cast<remote::ControlEntry>(dlsym(handle, remote::kControlEntry));
    return true;
}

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

}  // namespace

int main(int argc, char** argv) {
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
    if (!LoadLibrary(LibraryPath(argc, argv), library, &control, &why)) {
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
