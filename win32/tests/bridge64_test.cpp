// The 64-bit Windows bridge loaded and started as a 64-bit Windows JVM does it, under Wine, with
// its calls reaching the 32-bit surrogate and the Win32 stand-in of quvwapi.dll there.
//
// The bridge and its surrogate lie together in a folder of their own (bridge64\ beside this
// program); the stand-in lies in another (recorder\), on no search path: not beside this program,
// the bridge or the surrogate, not in the current folder, not on PATH. quvjapi.apiLibrary names
// it by its full path, as quvjapi's static initialiser does on a 64-bit JVM, and JNI_OnLoad must
// start the surrogate with it, never loading it here. Then every native method is called with
// the arguments and checks of bridge_calls.h (run in the 32-bit bridge's test too), reading what
// the stand-in received from the journal file it appends to in the surrogate's process.
//
// Last, the surrogate ends in the middle of a call (the stand-in's kill hook, set before the
// surrogate started): that call gets the bridge's code 4010, "may have run", for the generation
// that ended, and the next call reaches a new surrogate with its arguments in place.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_calls.h"

#ifndef QUVWJAPI_VERSION
#error "QUVWJAPI_VERSION: the version the bridge was built with, set by the build"
#endif

using namespace bridgecalls;

namespace {

// The call that ends the surrogate: the third of ZamGetDocument, which the loop over the natives
// makes twice before.
constexpr char kKilledFunction[] = "ZamGetDocument";
constexpr char kKillAt[] = "ZamGetDocument:3";
constexpr DWORD kJournalWaitMillis = 20000;

using tally::current;
using tally::OnCrash;
using tally::ProgramFolder;

// The path in the bytes a Java String of it holds here: ASCII, as the build's folders are.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The stand-in's journal file, read as it grows.
class Journal {
public:
    explicit Journal(std::wstring path) : path_(std::move(path)) {}

    // Every entry not yet taken, once `done` says they are all there (or once the wait is over:
    // the caller's checks then say what is missing).
    template <typename Done>
    std::vector<StandInCall> TakeUntil(Done done, DWORD waitMillis = kJournalWaitMillis) {
        const ULONGLONG until = GetTickCount64() + waitMillis;
        for (;;) {
            Read();
            if (done(pending_) || GetTickCount64() >= until) break;
            Sleep(1);
        }
        std::vector<StandInCall> calls;
        calls.swap(pending_);
        return calls;
    }

    // The next `count` entries (fewer, when the wait is over); those after them stay for later.
    std::vector<StandInCall> Take(std::size_t count) {
        std::vector<StandInCall> calls = TakeUntil(
            [count](const std::vector<StandInCall>& got) { return got.size() >= count; });
        if (calls.size() > count) {
            pending_.assign(calls.begin() + static_cast<std::ptrdiff_t>(count), calls.end());
            calls.resize(count);
        }
        return calls;
    }

private:
    void Read() {
        HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(read_ * sizeof(StandInCall));
        StandInCall call;
        DWORD got = 0;
        if (SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) {
            while (ReadFile(file, &call, sizeof call, &got, nullptr) && got == sizeof call) {
                pending_.push_back(call);
                ++read_;
            }
        }
        CloseHandle(file);
    }

    std::wstring path_;
    std::size_t read_ = 0;  // whole entries; a part written is read again whole
    std::vector<StandInCall> pending_;  // read, not yet taken
};

// Every native parameter goes in a 64-bit slot; an int, short or byte only fills the low part, and
// the callee must not read the rest, which holds junk here as it may from a JVM.
uint64_t Slot(char kind, uintptr_t value) {
    switch (kind) {
        case 'I': return 0xA5A5A5A500000000u | (value & 0xFFFFFFFFu);
        case 'S': return 0xA5A5A5A5A5A50000u | (value & 0xFFFFu);
        case 'B': return 0xA5A5A5A5A5A5A500u | (value & 0xFFu);
        default: return value;
    }
}

// Any native method, called with its slots and zeros after them: in the x64 convention the
// caller owns the stack, and a callee reads only the parameters it has.
constexpr std::size_t kSlots = 24;
using AnyNative = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                               uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                               uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                               uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

int32_t CallNative(FARPROC function, const std::vector<uint64_t>& slots) {
    uint64_t s[kSlots] = {};
    for (std::size_t i = 0; i < slots.size() && i < kSlots; ++i) s[i] = slots[i];
    const auto native = reinterpret_cast<AnyNative>(reinterpret_cast<void (*)()>(function));
    const uint64_t returned = native(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9],
                                     s[10], s[11], s[12], s[13], s[14], s[15], s[16], s[17], s[18],
                                     s[19], s[20], s[21], s[22], s[23]);
    return static_cast<int32_t>(returned & 0xFFFFFFFFu);  // a jint: the rest of RAX is junk
}

struct Call {
    int32_t returned = 0;
    Planned plan;
};

// The call of `native` with the arguments of bridge_calls.h; `status`, when not null, is passed
// for the native's last object parameter.
Call MakeCall(FARPROC function, fakejni::Env& env, jobject api, const Native& native,
              bool withStrings, jobject status = nullptr) {
    Call call;
    call.plan = PlanCall(env, native, withStrings);
    std::vector<uint64_t> slots = {reinterpret_cast<uintptr_t>(env.jni()),
                                   reinterpret_cast<uintptr_t>(api)};
    const std::string kinds = native.kinds;
    const std::size_t last = kinds.find_last_of('L');
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const uintptr_t value = i == last && status != nullptr ? reinterpret_cast<uintptr_t>(status)
                                                               : call.plan.values[i];
        slots.push_back(Slot(kinds[i], value));
    }
    call.returned = CallNative(function, slots);
    return call;
}

// What the fake JNI saw go wrong since `violationsBefore`, and what the call left behind.
void CheckJni(fakejni::Env& env, std::size_t violationsBefore, std::vector<std::string>* problems) {
    for (std::size_t i = violationsBefore; i < env.Violations().size(); ++i)
        problems->push_back("JNI: " + env.Violations()[i]);
    if (env.LiveRefs() != 0) problems->push_back(std::to_string(env.LiveRefs()) + " local refs left");
    if (env.Borrowed() != 0)
        problems->push_back(std::to_string(env.Borrowed()) + " String characters not released");
    if (!env.Pending().empty()) problems->push_back("exception pending: " + env.Pending());
}

void CheckAnswer(const Call& call, const StandInCall* api, std::vector<std::string>* problems) {
    if (api != nullptr && call.returned != api->answer) {
        problems->push_back("returned " + Hex(static_cast<uint32_t>(call.returned)) +
                            ", the API answered " + Hex(static_cast<uint32_t>(api->answer)));
    }
}

void CallEntryPoint(HMODULE bridge, Journal& journal, fakejni::Env& env, jobject api,
                    const Native& native, bool withStrings) {
    const std::string jniName = std::string(kJniPrefix) + native.name;
    const std::string what = jniName + (withStrings ? ", with Strings" : ", null references");
    current = native.name;
    const FARPROC function = GetProcAddress(bridge, jniName.c_str());
    if (function == nullptr) {
        Outcome(what, {"not exported"});
        return;
    }
    const std::size_t violationsBefore = env.Violations().size();
    const Call call = MakeCall(function, env, api, native, withStrings);
    std::vector<std::string> problems = call.plan.problems;
    CheckJni(env, violationsBefore, &problems);
    const std::vector<StandInCall> calls = journal.Take(Framed(native) ? 3 : 1);
    CheckAnswer(call, CheckJournal(native, calls, call.plan.expected, &problems), &problems);
    Outcome(what, problems);
}

const Native* Find(const char* name) {
    for (const Native& native : kNatives)
        if (std::string(native.name) == name) return &native;
    return nullptr;
}

bool IsStartLine(const StandInCall& call, const std::string& jniName) {
    return std::string(call.function) == "StoreLog" && call.argCount == 3 &&
           ShowText(call.args[1]) == '"' + jniName + '"';
}

// The surrogate killed inside a call, and the call after it.
void KilledMidCall(HMODULE bridge, Journal& journal, fakejni::Env& env, jobject api,
                   fakejni::Class* statusClass) {
    const Native* native = Find(kKilledFunction);
    const std::string jniName = std::string(kJniPrefix) + kKilledFunction;
    const FARPROC function = native != nullptr ? GetProcAddress(bridge, jniName.c_str()) : nullptr;
    if (function == nullptr) {
        Outcome(std::string("a surrogate killed in ") + kKilledFunction, {"no such entry point"});
        return;
    }
    current = "the killed call";
    fakejni::Object* status = env.New(statusClass);
    std::size_t violationsBefore = env.Violations().size();
    const Call killed = MakeCall(function, env, api, *native, true, env.Argument(status));
    std::vector<std::string> problems = killed.plan.problems;
    CheckJni(env, violationsBefore, &problems);
    if (killed.returned != 4010) problems.push_back("returned " + std::to_string(killed.returned));
    const auto field = [status](const char* name) -> std::string {
        const auto found = status->fields.find(name);
        return found == status->fields.end() ? "unset"
                                             : std::to_string(std::get<jint>(found->second));
    };
    if (field("ulClientRC") != "4010" || field("ulClientReas1") != "1" ||
        field("ulClientReas2") != "1") {
        problems.push_back("status " + fakejni::Describe(status) +
                           ": wanted ulClientRC=4010 ulClientReas1=1 (may have run) "
                           "ulClientReas2=1 (the first generation)");
    }
    // The call reached the stand-in, which journalled it before it ended its process.
    std::vector<StandInCall> calls = journal.Take(2);
    if (calls.size() < 2 || !IsStartLine(calls[0], jniName) ||
        std::string(calls[1].function) != kKilledFunction) {
        problems.push_back(std::to_string(calls.size()) + " calls journalled before the end, "
                           "not the start line and the call");
    } else {
        CheckApiCall(*native, calls[1], killed.plan.expected, &problems);
    }
    Outcome(std::string(kKilledFunction) + " ends the surrogate inside it: 4010, may have run",
            problems);

    // The next call starts the next generation, which is told first how the last one ended (the
    // killed call's end line may reach it too); then the call itself, in place.
    current = "the call after the kill";
    violationsBefore = env.Violations().size();
    const Call next = MakeCall(function, env, api, *native, false);
    problems = next.plan.problems;
    CheckJni(env, violationsBefore, &problems);
    calls = journal.TakeUntil([&jniName](const std::vector<StandInCall>& got) {
        for (std::size_t i = 0; i < got.size(); ++i)
            if (IsStartLine(got[i], jniName) && got.size() >= i + 3) return true;
        return false;
    });
    std::size_t start = 0;
    while (start < calls.size() && !IsStartLine(calls[start], jniName)) ++start;
    bool restartTold = false;
    for (std::size_t i = 0; i < start; ++i) {
        const StandInCall& told = calls[i];
        // The journal keeps a text's first 79 bytes: the message begins with the ended one.
        const bool restart = std::string(told.function) == "StoreLog" && told.argCount == 3 &&
                             told.args[0].value == 4010 && ShowText(told.args[1]) == "\"quvwjapi\"" &&
                             std::string(told.args[2].text).rfind("the surrogate of generation 1 ", 0) == 0;
        const bool endLine = std::string(told.function) == "WriteLog";
        restartTold = restartTold || restart;
        if (!restart && !endLine)
            problems.push_back(std::string("before the call: ") + told.function + " " +
                               ShowText(told.args[told.argCount > 2 ? 2 : 0]));
    }
    if (!restartTold) problems.push_back("the new surrogate was not told how the last one ended");
    const std::vector<StandInCall> own(calls.begin() + static_cast<std::ptrdiff_t>(start), calls.end());
    CheckAnswer(next, CheckJournal(*native, own, next.plan.expected, &problems), &problems);
    Outcome("the call after it reaches a new surrogate, its arguments in place", problems);
}

}  // namespace

int main() {
    SetUnhandledExceptionFilter(OnCrash);
    const std::wstring folder = ProgramFolder();
    const std::wstring bridgeFolder = folder + L"bridge64\\";
    const std::wstring recorder = folder + L"recorder\\quvwapi.dll";
    const std::wstring journalPath = folder + L"bridge64_journal.bin";

    // Where the stand-in is not: a load by name could not find it.
    std::vector<std::string> problems;
    wchar_t found[MAX_PATH];
    if (!Exists(recorder)) problems.push_back("no stand-in at " + Narrow(recorder));
    if (SearchPathW(nullptr, L"quvwapi.dll", nullptr, MAX_PATH, found, nullptr) != 0)
        problems.push_back("quvwapi.dll is on the search path: " + Narrow(found));
    if (Exists(bridgeFolder + L"quvwapi.dll")) problems.push_back("quvwapi.dll beside the bridge");
    if (!Exists(bridgeFolder + L"quvwjapi.dll") || !Exists(bridgeFolder + L"quvwapi-surrogate.exe"))
        problems.push_back("the bridge or the surrogate missing from " + Narrow(bridgeFolder));
    Outcome("the stand-in lies on no search path, the surrogate beside the bridge", problems);

    // Read when the surrogate starts, which inherits them.
    DeleteFileW(journalPath.c_str());
    SetEnvironmentVariableW(L"QUVWAPI_RECORDER_JOURNAL", journalPath.c_str());
    SetEnvironmentVariableA(kStandInKillVariable, kKillAt);

    problems.clear();
    HMODULE bridge = LoadLibraryW((bridgeFolder + L"quvwjapi.dll").c_str());
    if (bridge == nullptr) {
        problems.push_back("quvwjapi.dll: error " + std::to_string(GetLastError()));
        Outcome("the 64-bit bridge loads", problems);
        Tally();
        return 1;
    }
    using OnLoad = jint(JNICALL*)(JavaVM*, void*);
    const auto onLoad = Lookup<OnLoad>(bridge, "JNI_OnLoad");

    fakejni::Env env;
    fakejni::Class* apiClass = env.ApiClass({{"hFSession", "I"}});
    env.SetStatic("com/torvane/quv/quvjapi", "apiLibrary", "Ljava/lang/String;",
                  env.NewString(Narrow(recorder)));
    env.SetStatic("com/torvane/quv/Natives", "VERSION", "Ljava/lang/String;",
                  env.NewString(QUVWJAPI_VERSION));
    env.DefineSystem({});
    fakejni::Class* statusClass = env.DefineClass(
        "com/torvane/quv/STATUSINFO",
        {{"ulClientRC", "I"}, {"ulClientReas1", "I"}, {"ulClientReas2", "I"}, {"usCount1", "S"},
         {"pRetVals1", "I"}, {"usCount2", "S"}, {"pRetVals2", "I"},
         {"HostRC", "Ljava/lang/String;"}, {"HostReas1", "Ljava/lang/String;"},
         {"HostReas2", "Ljava/lang/String;"}});

    current = "JNI_OnLoad";
    const jint version = onLoad != nullptr ? onLoad(env.vm(), nullptr) : JNI_ERR;
    if (onLoad == nullptr) problems.push_back("no JNI_OnLoad");
    if (version != JNI_VERSION_1_6) problems.push_back("JNI_OnLoad returned " + std::to_string(version));
    CheckJni(env, 0, &problems);
    if (GetModuleHandleW(L"quvwapi.dll") != nullptr)
        problems.push_back("quvwapi.dll was loaded into the 64-bit process");
    Outcome("JNI_OnLoad starts the surrogate with quvjapi.apiLibrary", problems);
    if (version != JNI_VERSION_1_6) {
        Tally();
        return 1;
    }

    fakejni::Object* apiObject = env.New(apiClass);
    apiObject->fields["hFSession"] = kSession;
    const jobject apiRef = env.Argument(apiObject);
    Journal journal(journalPath);
    for (const Native& native : kNatives) {
        CallEntryPoint(bridge, journal, env, apiRef, native, false);
        CallEntryPoint(bridge, journal, env, apiRef, native, true);
    }
    KilledMidCall(bridge, journal, env, apiRef, statusClass);

    // Nothing more reached the stand-in than the calls above.
    problems.clear();
    const std::vector<StandInCall> stray =
        journal.TakeUntil([](const std::vector<StandInCall>&) { return false; }, 300);
    for (const StandInCall& call : stray) problems.push_back(std::string("a call of ") + call.function);
    Outcome("no call reached the stand-in but those made", problems);
    Tally();
    return failed == 0 ? 0 : 1;
}
