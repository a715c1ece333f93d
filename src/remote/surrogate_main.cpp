// quvwapi-surrogate: the 32-bit process that holds the native API library for a 64-bit bridge.
// The bridge starts it when it loads; it loads the library, resolves its 23 functions by name,
// and serves each of the bridge's channels on a thread of its own, until the bridge ends.
//
//     quvwapi-surrogate --parent=<pid> [--api=<library>]
//
// The library is libquvwapi-i386.so beside this program unless --api names another file.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "quvwapi_calls.h"
#include "remote/channel.h"
#include "remote/marshal.h"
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

// One channel: each request's messages answered in order, the last one's answer sent back.
void Serve(const remote::Library& library, remote::LentParts* lent, remote::ControlEntry control,
           std::unique_ptr<SurrogateChannel> channel) {
    remote::Service service(library, lent, control);
    remote::Message answer;
    for (;;) {
        SurrogateChannel::Request request;
        if (channel->NextRequest(nullptr, &request) != ChannelResult::Ok) return;
        answer.clear();
        SurrogateChannel::Message message;
        while (request.Next(&message)) service.Answer(message.bytes, message.length, &answer);
        const auto length = static_cast<uint32_t>(answer.size());
        uint8_t* room = channel->ReplyRoom(length);
        if (room != nullptr && length > 0) std::memcpy(room, answer.data(), length);
        channel->Answer(room != nullptr ? length : 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (int failed = remote::BindToBridge(argc, argv)) return failed;
    // The channels' threads use these until the process ends, exit handlers included: they
    // are never destroyed.
    auto* library = new remote::Library();
    auto* lent = new remote::LentParts();
    remote::ControlEntry control = nullptr;
    std::string why;
    if (!LoadLibrary(LibraryPath(argc, argv), library, &control, &why)) {
        std::fprintf(stderr, "%s: %s\n", remote::kSurrogateExecutable, why.c_str());
        return remote::kExitNoApiLibrary;
    }
    return remote::ServeControl(
        [library, lent, control](std::unique_ptr<SurrogateChannel> channel) {
            Serve(*library, lent, control, std::move(channel));
        });
}
