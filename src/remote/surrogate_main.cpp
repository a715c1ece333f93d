// quvwapi-surrogate: the 32-bit process that holds the native API library for a 64-bit bridge.
// The bridge starts it when it loads; it loads the library, resolves its 23 functions by name,
// and serves each of the bridge's channels on a thread of its own, until the bridge ends. The
// bridge's large buffers reach the library in place, in shared segments the control thread maps.
//
//     quvwapi-surrogate --parent=<pid> [--api=<library>] [--threads=1]
//     quvwapi-surrogate.exe --parent=<pid> --handles=<...> [--api=<library>]
//                           [--jvm-folder=<folder>] [--threads=1]
//
// On Linux the library is libquvwapi-i386.so beside this program unless --api names another
// file. On Windows it is the quvwapi.dll --api names, by its full path, else the one in the
// --jvm-folder (the folder of the JVM's program), else quvwapi.dll wherever Windows looks for a
// DLL loaded by name; --api and the folder's copy are loaded as a DLL loaded by full path is,
// the DLLs it imports looked for in its own folder first. With --threads=1 the channels'
// threads hand every request to one thread, which alone calls the library.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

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

// The value of `option` (which ends in '='), or null when it is not given.
const char* OptionValue(int argc, char** argv, const char* option) {
    const std::size_t length = std::strlen(option);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], option, length) == 0) return argv[i] + length;
    return nullptr;
}

#ifdef _WIN32

// Loads the library and finds its functions by their undecorated names, as the import library
// names them, and its control entry when it has one (the Win32 stand-in's: the API library has
// none); false with `*why` set when it cannot.
bool OpenLibrary(int argc, char** argv, remote::Library* library, remote::ControlEntry* control,
                 std::string* why) {
    HMODULE handle = nullptr;
    std::string path;
    if (const char* api = OptionValue(argc, argv, remote::kApiOption)) {
        path = api;
        handle = LoadLibraryExW(remote::WideFromUtf8(path).c_str(), nullptr,
                                LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        std::wstring inJvmFolder;
        if (const char* folder = OptionValue(argc, argv, remote::kJvmFolderOption)) {
            inJvmFolder = remote::WideFromUtf8(folder);
            if (!inJvmFolder.empty() && inJvmFolder.back() != L'\\' && inJvmFolder.back() != L'/')
                inJvmFolder += L'\\';
            inJvmFolder += remote::WideFromUtf8(remote::kApiLibrary);
            const DWORD attributes = GetFileAttributesW(inJvmFolder.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
                inJvmFolder.clear();
        }
        if (!inJvmFolder.empty()) {
            path = remote::Utf8FromWide(inJvmFolder);
            handle = LoadLibraryExW(inJvmFolder.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        } else {
            path = remote::kApiLibrary;
            handle = LoadLibraryW(remote::WideFromUtf8(path).c_str());
        }
    }
    if (handle == nullptr) {
        *why = "cannot load the native API library " + path + ": " +
               remote::DescribeSystemError(GetLastError());
        return false;
    }
    for (std::size_t f = 0; f < quvwapi::kFunctionCount; ++f) {
        FARPROC found = GetProcAddress(handle, quvwapi::kFunctions[f].name);
        if (found == nullptr) {
            *why = "the native API library " + path + " lacks " + quvwapi::kFunctions[f].name;
            return false;
        }
        (*library)[f] = reinterpret_cast<remote::AnyFunction>(found);
    }
    // Through the type-less function pointer: FARPROC is a function of no arguments.
    *control = reinterpret_cast<remote::ControlEntry>(
        reinterpret_cast<remote::AnyFunction>(GetProcAddress(handle, remote::kControlEntry)));
    return true;
}

#else

// Loads the library, the file --api names, else kApiLibrary beside this program, and finds its
// functions, and its control entry when it has one (the stand-in's: the API library has none);
// false with `*why` set when it cannot.
bool OpenLibrary(int argc, char** argv, remote::Library* library, remote::ControlEntry* control,
                 std::string* why) {
    std::string path;
    if (const char* api = OptionValue(argc, argv, remote::kApiOption)) {
        path = api;
    } else {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
        path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        path += remote::kApiLibrary;
    }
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

#endif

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
    if (!OpenLibrary(argc, argv, library, &control, &why)) {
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
