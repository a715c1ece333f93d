// The Windows bridge loaded as a Windows JVM loads it and called as the JVM calls it, under Wine.
//
// quvwjapi.dll and the Win32 stand-in quvwapi.dll lie together in a folder of their own, as on
// java.library.path. A plain load of the bridge from there must fail, since Windows looks for its
// imports beside the program, in the system folders, the current folder and PATH, but not beside
// the bridge; with the API library loaded first by its full path, as quvjapi's static initialiser
// does, the bridge must load. Then every native method that quvjapi.java declares is looked up by
// its undecorated name and called as __stdcall with its JNI argument list, against the project's
// fake JNI, with the arguments and checks of bridge_calls.h. After each call the stack must be
// where it was.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bridge_calls.h"

using namespace bridgecalls;

// Pushes `count` words (the first one last, so that it lies nearest the return address), calls
// `function`, and stores in *stackLeft how far the stack pointer is below where it was before
// the pushes: 0 when the callee popped exactly its arguments, as __stdcall does. The stack is
// put back either way. Returns what the function left in EAX.
extern "C" uint32_t CallWithWords(const void* function, const uint32_t* words, uint32_t count,
                                  int32_t* stackLeft);
asm(R"(
    .text
    .globl _CallWithWords
_CallWithWords:
    pushl %ebp
    movl  %esp, %ebp
    pushl %esi
    pushl %edi
    movl  12(%ebp), %esi
    movl  16(%ebp), %ecx
    movl  %esp, %edi
1:  testl %ecx, %ecx
    jz    2f
    decl  %ecx
    pushl (%esi,%ecx,4)
    jmp   1b
2:  call  *8(%ebp)
    movl  %edi, %ecx
    subl  %esp, %ecx
    movl  20(%ebp), %edx
    movl  %ecx, (%edx)
    movl  %edi, %esp
    popl  %edi
    popl  %esi
    popl  %ebp
    ret
)");

namespace {

using tally::current;
using tally::OnCrash;

std::wstring Folder() { return tally::ProgramFolder() + L"libpath\\"; }

// A function of the module by name, through void (*)(): the one type -Wcast-function-type lets
// any function pointer pass through.
template <typename Function>
Function Lookup(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct StandIn {
    StandInResetFn reset;
    StandInCallCountFn count;
    StandInCallAtFn at;
};

void CallEntryPoint(HMODULE bridge, const StandIn& standIn, fakejni::Env& env, jobject api,
                    const Native& native, bool withStrings, int round) {
    const std::string jniName = std::string(kJniPrefix) + native.name;
    const std::string what = jniName + (withStrings ? ", with Strings" : ", null references");
    current = native.name;
    std::vector<std::string> problems;
    const FARPROC function = GetProcAddress(bridge, jniName.c_str());
    if (function == nullptr) {
        Outcome(what, {"not exported"});
        return;
    }

    Planned plan = PlanCall(env, native, withStrings);
    problems.insert(problems.end(), plan.problems.begin(), plan.problems.end());
    std::vector<uint32_t> words = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(env.jni())),
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(api))};
    for (const uintptr_t value : plan.values) words.push_back(static_cast<uint32_t>(value));
    const uint32_t bytesPushed = static_cast<uint32_t>(words.size() * 4);

    const int answer = 0x0BAD0000 + 2 * round + (withStrings ? 1 : 0);
    standIn.reset(answer);
    const std::size_t violationsBefore = env.Violations().size();
    int32_t stackLeft = 0;
    const uint32_t returned =
        CallWithWords(reinterpret_cast<const void*>(function), words.data(),
                      static_cast<uint32_t>(words.size()), &stackLeft);

    if (stackLeft != 0) {
        problems.push_back("the stack is " + std::to_string(stackLeft) +
                           " bytes off after the call: the entry point did not pop its " +
                           std::to_string(bytesPushed) + " bytes of arguments");
    }
    if (returned != static_cast<uint32_t>(answer)) {
        problems.push_back("returned " + Hex(returned) + ", the API answered " +
                           Hex(static_cast<uint32_t>(answer)));
    }
    for (std::size_t i = violationsBefore; i < env.Violations().size(); ++i) {
        problems.push_back("JNI: " + env.Violations()[i]);
    }
    if (env.LiveRefs() != 0) problems.push_back(std::to_string(env.LiveRefs()) + " local refs left");
    if (!env.Pending().empty()) problems.push_back("exception pending: " + env.Pending());

    std::vector<StandInCall> calls;
    for (int i = 0; i < standIn.count(); ++i) calls.push_back(*standIn.at(i));
    CheckJournal(native, calls, plan.expected, &problems);
    Outcome(what + " (" + std::to_string(bytesPushed) + " bytes)", problems);
}

}  // namespace

int main() {
    SetUnhandledExceptionFilter(OnCrash);
    const std::wstring folder = Folder();
    const std::wstring bridgePath = folder + L"quvwjapi.dll";
    const std::wstring apiPath = folder + L"quvwapi.dll";

    // What a plain LoadLibrary of the bridge finds, and what loading the API first changes.
    SetLastError(0);
    HMODULE alone = LoadLibraryW(bridgePath.c_str());
    const DWORD aloneError = GetLastError();
    std::vector<std::string> problems;
    if (alone != nullptr) {
        problems.push_back("the bridge loaded without the API library loaded first: this test "
                           "would not show what loading it first does");
        FreeLibrary(alone);
    } else if (aloneError != ERROR_MOD_NOT_FOUND) {
        problems.push_back("error " + std::to_string(aloneError) + ", not a missing module");
    }
    Outcome("a plain load of the bridge does not find quvwapi.dll beside it", problems);

    problems.clear();
    HMODULE api = LoadLibraryW(apiPath.c_str());
    HMODULE bridge = api != nullptr ? LoadLibraryW(bridgePath.c_str()) : nullptr;
    if (api == nullptr) problems.push_back("quvwapi.dll: error " + std::to_string(GetLastError()));
    if (api != nullptr && bridge == nullptr) {
        problems.push_back("quvwjapi.dll: error " + std::to_string(GetLastError()));
    }
    if (bridge != nullptr && GetModuleHandleW(L"quvwapi.dll") != api) {
        problems.push_back("the bridge took another quvwapi.dll");
    }
    Outcome("with quvwapi.dll loaded first by its full path, the bridge loads against it",
            problems);
    if (bridge == nullptr) {
        Tally();
        return 1;
    }

    const StandIn standIn{
        Lookup<StandInResetFn>(api, "StandInReset"),
        Lookup<StandInCallCountFn>(api, "StandInCallCount"),
        Lookup<StandInCallAtFn>(api, "StandInCallAt"),
    };
    if (standIn.reset == nullptr || standIn.count == nullptr || standIn.at == nullptr) {
        std::printf("FAIL the stand-in's journal is not exported\n");
        return 1;
    }

    fakejni::Env env;
    fakejni::Class* apiClass = env.ApiClass({{"hFSession", "I"}});
    fakejni::Object* apiObject = env.New(apiClass);
    apiObject->fields["hFSession"] = kSession;
    const jobject apiRef = env.Argument(apiObject);

    int round = 0;
    for (const Native& native : kNatives) {
        CallEntryPoint(bridge, standIn, env, apiRef, native, false, round);
        CallEntryPoint(bridge, standIn, env, apiRef, native, true, round);
        ++round;
    }
    Tally();
    return failed == 0 ? 0 : 1;
}
