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

#ifdef _WIN32

// `name` where a 32-bit program's import of it is looked for after the program's own folder
// (the JVM's, which --jvm-folder= has looked at already): the system folder, the Windows folder,
// the current folder, PATH. Not beside the surrogate, where the in-process import never looked
// (that is the bridge's folder). "" when it is in none of them.
std::wstring SearchLikeTheImport(const std::wstring& name) {
    std::wstring folders;
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) folders.append(folder, length).push_back(L';');
    length = GetWindowsDirectoryW(folder, MAX_PATH);
    if (length > 0 && length < MAX_PATH) folders.append(folder, length).push_back(L';');
    folders += L".";
    const DWORD pathLength = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (pathLength > 1) {
        std::wstring path(pathLength, L'\0');
        const DWORD got = GetEnvironmentVariableW(L"PATH", &path[0], pathLength);
        if (got > 0 && got < pathLength) folders.append(L";").append(path, 0, got);
    }
    std::wstring found(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = SearchPathW(folders.c_str(), name.c_str(), nullptr,
                                      static_cast<DWORD>(found.size()), &found[0], nullptr);
        if (got == 0) return std::wstring();
        if (got < found.size()) return found.substr(0, got);
        found.resize(got + 1);
    }
}

#endif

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
            const std::wstring found = SearchLikeTheImport(WideFromUtf8(kApiLibrary));
            if (found.empty()) {
                SetLastError(ERROR_MOD_NOT_FOUND);
            } else {
                path = Utf8FromWide(found);
                handle = LoadLibraryExW(found.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
            }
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
