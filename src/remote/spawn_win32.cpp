// Starting and watching the surrogate on Windows: CreateProcessW with only the listed handles
// inherited (PROC_THREAD_ATTRIBUTE_HANDLE_LIST), in a job that ends it with this process.
#include "remote/spawn.h"

#include <windows.h>

#include <cstdio>

#include "remote/wide_text.h"

namespace remote {

namespace {

// One argument as the C runtime's command line parser gives it back: in quotes when it has a
// space, a tab or a quote, or is empty, with backslashes doubled before a quote.
void AppendQuoted(const std::wstring& argument, std::wstring* line) {
    if (!line->empty()) line->push_back(L' ');
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line->append(argument);
        return;
    }
    line->push_back(L'"');
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') backslashes = backslashes * 2 + 1;
        line->append(backslashes, L'\\');
        backslashes = 0;
        line->push_back(c);
    }
    line->append(backslashes * 2, L'\\');
    line->push_back(L'"');
}

// The job of every child: made once and never closed, so that it closes only when this process
// ends, and its children with it.
HANDLE ChildrenJob() {
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (made == nullptr) return made;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                     sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

}  // namespace

std::string DescribeExit(const ChildExit& exit) {
    if (!exit.ended) return "running";
    const auto code = static_cast<uint32_t>(exit.code);
    if (code >= 0xC0000000u) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
        return std::string("ended by exception ") + hex;
    }
    return "exited with code " + std::to_string(code);
}

bool EndedByKill(const ChildExit& exit) {
    return exit.ended && static_cast<uint32_t>(exit.code) == kKilledExitCode;
}

ChildProcess::~ChildProcess() {
    if (thread_ != nullptr) CloseHandle(thread_);
    CloseHandle(process_);
}

void ChildProcess::Resume() {
    if (thread_ == nullptr) return;
    ResumeThread(thread_);
    CloseHandle(thread_);
    thread_ = nullptr;
}

bool ChildProcess::Ended() { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

bool ChildProcess::WaitEnded(int millis) {
    return WaitForSingleObject(process_, millis < 0 ? 0 : static_cast<DWORD>(millis)) == WAIT_OBJECT_0;
}

ChildExit ChildProcess::exitStatus() {
    ChildExit exit;
    DWORD code = 0;
    if (Ended() && GetExitCodeProcess(process_, &code)) {
        exit.ended = true;
        exit.code = static_cast<int>(code);
    }
    return exit;
}

void ChildProcess::Kill() { TerminateProcess(process_, kKilledExitCode); }

OsHandle InheritableCopy(OsHandle handle, unsigned long access) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE,
                         access == 0 ? DUPLICATE_SAME_ACCESS : 0))
        return kNoHandle;
    return copy;
}

std::unique_ptr<ChildProcess> SpawnSuspended(const std::string& path,
                                             const std::vector<std::string>& args,
                                             const std::vector<OsHandle>& inherited,
                                             std::string* error) {
    const std::wstring program = WideFromUtf8(path);
    std::wstring line;
    AppendQuoted(program, &line);
    for (const std::string& argument : args) AppendQuoted(WideFromUtf8(argument), &line);

    // Standard output and error as this process has them, when it has them: the child's
    // complaints go where the JVM's go. Standard input is nothing.
    std::vector<HANDLE> handles(inherited.begin(), inherited.end());
    const HANDLE output = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    const HANDLE errors = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
    for (HANDLE h : {output, errors})
        if (h != nullptr) handles.push_back(h);
    const auto closeStd = [&] {
        for (HANDLE h : {output, errors})
            if (h != nullptr) CloseHandle(h);
    };

    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        *error = "cannot make the child's attributes: " + DescribeSystemError(GetLastError());
        closeStd();
        return nullptr;
    }
    bool listed = true;
    if (!handles.empty())
        listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           handles.data(), handles.size() * sizeof(HANDLE),
                                           nullptr, nullptr) != 0;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullptr;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = errors;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION started{};
    const bool made =
        listed && CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, !handles.empty(),
                                 CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                                     CREATE_UNICODE_ENVIRONMENT,
                                 nullptr, nullptr, &startup.StartupInfo, &started) != 0;
    const DWORD why = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    closeStd();
    if (!made) {
        *error = "cannot start " + path + ": " + DescribeSystemError(why);
        return nullptr;
    }
    // A JVM in a job of its own that allows no other: the child still ends with it, on the
    // JVM's process handle that it waits on.
    if (HANDLE job = ChildrenJob()) AssignProcessToJobObject(job, started.hProcess);
    return std::unique_ptr<ChildProcess>(
        new ChildProcess(started.dwProcessId, started.hProcess, started.hThread));
}

}  // namespace remote
