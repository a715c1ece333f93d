#include "remote/api_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstring>

#include "remote/surrogate_files.h"
#ifdef _WIN32
#include "remote/wide_text.h"
#endif

namespace remote {

namespace {

// The value of `option` (which ends in '='), or null when it is not given.
const char* OptionValue(int argc, char** argv, const char* option) {
    const std::size_t length = std::strlen(option);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], option, length) == 0) return argv[i] + length;
    return nullptr;
}

}  // namespace

#ifdef _WIN32

bool OpenApiLibrary(int argc, char** argv, Library* library, ControlEntry* control,
                    std::string* why) {
    HMODULE handle = nullptr;
    std::string path;
    if (const char* api = OptionValue(argc, argv, kApiOption)) {
        path = api;
        handle = LoadLibraryExW(WideFromUtf8(path).c_str(), nullptr,
                                LOAD_WITH_ALTERED_SEARCH_PATH);
    } else {
        std::wstring inJvmFolder;
        if (const char* folder = OptionValue(argc, argv, kJvmFolderOption)) {
            inJvmFolder = WideFromUtf8(folder);
            if (!inJvmFolder.empty() && inJvmFolder.back() != L'\\' && inJvmFolder.back() != L'/')
                inJvmFolder += L'\\';
            inJvmFolder += WideFromUtf8(kApiLibrary);
            const DWORD attributes = GetFileAttributesW(inJvmFolder.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
                inJvmFolder.clear();
        }
        if (!inJvmFolder.empty()) {
            path = Utf8FromWide(inJvmFolder);
            handle = LoadLibraryExW(inJvmFolder.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        } else {
            path = kApiLibrary;
            handle = LoadLibraryW(WideFromUtf8(path).c_str());
        }
    }
    if (handle == nullptr) {
        *why = "cannot load the native API library " + path + ": " +
               DescribeSystemError(GetLastError());
        return false;
    }
    for (std::size_t f = 0; f < quvwapi::kFunctionCount; ++f) {
        FARPROC found = GetProcAddress(handle, quvwapi::kFunctions[f].name);
        if (found == nullptr) {
            *why = "the native API library " + path + " lacks " + quvwapi::kFunctions[f].name;
            return false;
        }
        (*library)[f] = reinterpret_cast<AnyFunction>(found);
    }
    // Through the type-less function pointer: FARPROC is a function of no arguments.
    *control = reinterpret_cast<ControlEntry>(
        reinterpret_cast<AnyFunction>(GetProcAddress(handle, kControlEntry)));
    return true;
}

#else

bool OpenApiLibrary(int argc, char** argv, Library* library, ControlEntry* control,
                    std::string* why) {
    std::string path;
    if (const char* api = OptionValue(argc, argv, kApiOption)) {
        path = api;
    } else {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
        path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        path += kApiLibrary;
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
        (*library)[f] = reinterpret_cast<AnyFunction>(found);
    }
    *control = reinterpret_cast<ControlEntry>(dlsym(handle, kControlEntry));
    return true;
}

#endif

}  // namespace remote
