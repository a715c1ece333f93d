// What the Wine test programs share: the tally of their cases, the line a crash leaves, and the
// program's own folder.
#ifndef QUVWJAPI_WIN32_TESTS_TALLY_H
#define QUVWJAPI_WIN32_TESTS_TALLY_H

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tally {

inline int passed = 0;
inline int failed = 0;

inline void Outcome(const std::string& what, const std::vector<std::string>& problems) {
    if (problems.empty()) {
        ++passed;
        std::printf("ok   %s\n", what.c_str());
    } else {
        ++failed;
        std::printf("FAIL %s\n", what.c_str());
        for (const std::string& problem : problems) std::printf("       %s\n", problem.c_str());
    }
    std::fflush(stdout);
}

inline void Tally() {
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
}

// What runs, for the line a crash leaves.
inline const char* current = "loading";

// Set with SetUnhandledExceptionFilter: a crash fails what runs, and the tally still comes.
inline LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    std::printf("FAIL %s: exception 0x%08lx at %p\n", current,
                info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    ++failed;
    Tally();
    ExitProcess(2);
}

// This program's folder, with its last backslash.
inline std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, n);
    return exe.substr(0, exe.find_last_of(L'\\') + 1);
}

}  // namespace tally

#endif  // QUVWJAPI_WIN32_TESTS_TALLY_H
