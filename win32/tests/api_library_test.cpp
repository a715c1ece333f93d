// Which quvwapi.dll the surrogate loads for its arguments, under Wine: the one --api= names,
// whatever the other arguments say and whatever characters its path holds; else the one in the
// --jvm-folder= folder, when it is there; else quvwapi.dll by name, where Windows looks for a
// DLL (PATH here), and nowhere else: not beside the surrogate. And the reasons it gives when it cannot: the file not
// loaded, or a DLL without the API's functions.
//
// Copies of the Win32 stand-in lie in folders of their own under api_library\ beside this
// program, on no search path but the one a case puts on PATH.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "remote/api_library.h"
#include "remote/wide_text.h"
#include "tests/tally.h"

namespace {

using tally::Outcome;

std::wstring Folder() { return tally::ProgramFolder(); }

// The file of the module that holds `address`, or "" when none does.
std::wstring ModuleFile(const void* address, HMODULE* module) {
    *module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            static_cast<const wchar_t*>(address), module))
        return std::wstring();
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(*module, path, MAX_PATH);
    return std::wstring(path, n);
}

struct Case {
    const char* what;
    std::vector<std::wstring> arguments;  // after the program's name
    std::wstring path;                    // PATH for the case, before the process's own
    std::wstring loads;                   // the file it must load; "" when it must fail
    std::vector<std::string> why;         // what the reason must say when it fails
    bool besideProgram = false;           // a quvwapi.dll beside this program during the case
};

void Run(const Case& c, const std::wstring& standIn, const std::wstring& beside,
         const std::wstring& elsewhere) {
    // Away from the program's folder, which the current folder would otherwise search.
    wchar_t current[MAX_PATH];
    const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, current);
    if (c.besideProgram) {
        CopyFileW(standIn.c_str(), beside.c_str(), FALSE);
        SetCurrentDirectoryW(elsewhere.c_str());
    }
    std::vector<std::string> texts{"quvwapi-surrogate.exe"};
    for (const std::wstring& argument : c.arguments) texts.push_back(remote::Utf8FromWide(argument));
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(&text[0]);
    argv.push_back(nullptr);

    wchar_t saved[32767];
    const DWORD savedLength = GetEnvironmentVariableW(L"PATH", saved, 32767);
    if (!c.path.empty())
        SetEnvironmentVariableW(L"PATH", (c.path + L";" + std::wstring(saved, savedLength)).c_str());
    remote::Library library{};
    remote::ControlEntry control = nullptr;
    std::string why;
    const bool opened = remote::OpenApiLibrary(static_cast<int>(texts.size()), argv.data(),
                                               &library, &control, &why);
    if (!c.path.empty()) SetEnvironmentVariableW(L"PATH", savedLength > 0 ? saved : nullptr);

    std::vector<std::string> problems;
    if (c.loads.empty()) {
        if (opened) {
            HMODULE module;
            problems.push_back("loaded " + remote::Utf8FromWide(ModuleFile(
                reinterpret_cast<const void*>(library[0]), &module)));
            if (module != nullptr) FreeLibrary(module);
        }
        for (const std::string& part : c.why)
            if (why.find(part) == std::string::npos)
                problems.push_back("the reason \"" + why + "\" does not say \"" + part + "\"");
    } else if (!opened) {
        problems.push_back("not loaded: " + why);
    } else {
        // Every function is the library's own, from the file it had to load.
        HMODULE first = nullptr;
        std::size_t elsewhere = 0;
        for (std::size_t f = 0; f < library.size(); ++f) {
            HMODULE module;
            const std::wstring file = ModuleFile(reinterpret_cast<const void*>(library[f]), &module);
            if (_wcsicmp(file.c_str(), c.loads.c_str()) != 0 && elsewhere++ == 0)
                problems.push_back(std::string(quvwapi::kFunctions[f].name) + " is from " +
                                   (file.empty() ? "no module" : remote::Utf8FromWide(file)) +
                                   ", not " + remote::Utf8FromWide(c.loads));
            if (module != nullptr) FreeLibrary(module);
            if (f == 0) first = module;
        }
        if (elsewhere > 1)
            problems.push_back("and " + std::to_string(elsewhere - 1) + " functions more");
        // Unloaded again, so that the next case loads afresh.
        if (first != nullptr) FreeLibrary(first);
    }
    if (c.besideProgram) {
        DeleteFileW(beside.c_str());
        if (currentLength > 0 && currentLength < MAX_PATH) SetCurrentDirectoryW(current);
    }
    Outcome(c.what, problems);
}

}  // namespace

int main() {
    const std::wstring root = Folder() + L"api_library\\";
    const std::wstring standIn = Folder() + L"libpath\\quvwapi.dll";
    const std::wstring api = root + L"api\\";
    const std::wstring jvm = root + L"jvm\\";
    const std::wstring empty = root + L"empty\\";
    const std::wstring onPath = root + L"on path\\";
    const std::wstring unusual = root + L"\u00fcn\u00efc\u00f6de \u6587\u4ef6\\";
    CreateDirectoryW(root.c_str(), nullptr);
    for (const std::wstring& folder : {api, jvm, empty, onPath, unusual}) {
        CreateDirectoryW(folder.c_str(), nullptr);
        if (folder != empty && !CopyFileW(standIn.c_str(), (folder + L"quvwapi.dll").c_str(), FALSE)) {
            std::printf("FAIL cannot copy the stand-in into %s: %s\n",
                        remote::Utf8FromWide(folder).c_str(),
                        remote::DescribeSystemError(GetLastError()).c_str());
            return 1;
        }
    }
    DeleteFileW((empty + L"quvwapi.dll").c_str());
    wchar_t system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring kernel32 = std::wstring(system, systemLength) + L"\\kernel32.dll";

    const Case cases[] = {
        {"--api= loads the file it names", {L"--parent=1", L"--api=" + api + L"quvwapi.dll"}, L"",
         api + L"quvwapi.dll", {}},
        {"--api= before --jvm-folder=, and before a quvwapi.dll on PATH",
         {L"--jvm-folder=" + jvm, L"--api=" + api + L"quvwapi.dll"}, onPath, api + L"quvwapi.dll",
         {}},
        {"--api= with characters beyond ASCII in its path",
         {L"--api=" + unusual + L"quvwapi.dll"}, L"", unusual + L"quvwapi.dll", {}},
        {"--jvm-folder= loads quvwapi.dll there, before one on PATH",
         {L"--jvm-folder=" + jvm.substr(0, jvm.size() - 1)}, onPath, jvm + L"quvwapi.dll", {}},
        {"--jvm-folder= ending in a backslash", {L"--jvm-folder=" + jvm}, L"", jvm + L"quvwapi.dll",
         {}},
        {"a --jvm-folder= without quvwapi.dll: quvwapi.dll by name, found on PATH",
         {L"--jvm-folder=" + empty}, onPath, onPath + L"quvwapi.dll", {}},
        {"no argument: quvwapi.dll by name, found on PATH", {}, onPath, onPath + L"quvwapi.dll", {}},
        {"quvwapi.dll by name on no search path fails, naming it",
         {L"--jvm-folder=" + empty}, L"", L"", {"cannot load", "quvwapi.dll", "error 126"}},
        // The surrogate's folder is the bridge's, where the in-process import never looked.
        {"by name: not the quvwapi.dll beside the surrogate, the one on PATH",
         {L"--jvm-folder=" + empty}, onPath, onPath + L"quvwapi.dll", {}, true},
        {"by name: the quvwapi.dll beside the surrogate alone is not found",
         {L"--jvm-folder=" + empty}, L"", L"", {"cannot load", "quvwapi.dll", "error 126"}, true},
        {"a missing --api= file fails, naming it", {L"--api=" + empty + L"quvwapi.dll"}, onPath, L"",
         {"cannot load", remote::Utf8FromWide(empty + L"quvwapi.dll")}},
        {"a DLL without the API's functions fails, naming the first it lacks",
         {L"--api=" + kernel32}, L"", L"",
         {remote::Utf8FromWide(kernel32), std::string("lacks ") + quvwapi::kFunctions[0].name}},
    };
    for (const Case& c : cases) Run(c, standIn, Folder() + L"quvwapi.dll", empty);
    tally::Tally();
    return tally::failed == 0 ? 0 : 1;
}
