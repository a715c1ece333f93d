// The Windows bridge loaded as a Windows JVM loads it and called as the JVM calls it, under Wine.
//
// quvwjapi.dll and the Win32 stand-in quvwapi.dll lie together in a folder of their own, as on
// java.library.path. A plain load of the bridge from there must fail, since Windows looks for its
// imports beside the program, in the system folders, the current folder and PATH, but not beside
// the bridge; with the API library loaded first by its full path, as quvjapi's static initialiser
// does, the bridge must load. Then every native method that quvjapi.java declares is looked up by
// its undecorated name and called as __stdcall with its JNI argument list, against the project's
// fake JNI: distinct numbers, and null or distinct Strings for the references. After each call
// the stack must be where it was, and the stand-in must have received, in order and in place,
// the session handle, every number and every text of the call, between the start and end lines.
//
// The stand-in answers every call with a failure code, so that no entry point goes on to deliver
// results into the (null) objects: what is tested here is the crossing, not the bridge's work.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quvwapi.h"
#include "standin/journal.h"
#include "tests/fake_jni.h"

namespace {

struct Native {
    const char* name;
    const char* kinds;  // per parameter: I S B Z C F J D, T String, L object, [ array
};

constexpr Native kNatives[] = {
#include "natives.inc"
};

constexpr char kJniPrefix[] = "Java_com_torvane_quv_quvjapi_";
constexpr jint kSession = 0x5E551011;
constexpr uint32_t kSmallShorts[] = {3, 5, 7, 9};  // valid wherever a short is a count

}  // namespace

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

int passed = 0;
int failed = 0;
const char* current = "loading";

LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    std::printf("FAIL %s: exception 0x%08lx at %p\n", current,
                info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    std::printf("%d passed, %d failed\n", passed, failed + 1);
    std::fflush(stdout);
    ExitProcess(2);
}

void Outcome(const std::string& what, const std::vector<std::string>& problems) {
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

std::wstring Folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring exe(path, n);
    return exe.substr(0, exe.find_last_of(L'\\') + 1) + L"libpath\\";
}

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

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

std::string ShowText(const StandInArg& arg) {
    return arg.null ? "null" : '"' + std::string(arg.text) + '"';
}

// A log line the bridge writes around an entry point: StoreLog(0, name, message) at the start,
// WriteLog(status, name, message) at the end.
void CheckLogLine(const StandInCall& call, const char* function, const std::string& jniName,
                  const char* message, std::vector<std::string>* problems) {
    const std::string where = std::string(function) + " line";
    if (std::string(call.function) != function || call.argCount != 3) {
        problems->push_back(where + ": got " + call.function);
        return;
    }
    // StoreLog's value 0, or WriteLog's status record.
    const StandInArg& first = call.args[0];
    const bool firstInPlace = first.role == ArgRole::Number ? first.value == 0
                                                            : first.width == sizeof(STATUSINFO);
    if (!firstInPlace) problems->push_back(where + ": first argument " + Hex(first.value));
    if (ShowText(call.args[1]) != '"' + jniName + '"' ||
        ShowText(call.args[2]) != '"' + std::string(message) + '"') {
        problems->push_back(where + ": " + ShowText(call.args[1]) + ", " + ShowText(call.args[2]));
    }
}

struct Expected {
    std::vector<uint32_t> numbers;
    std::vector<std::string> texts;  // as ShowText shows them
};

bool SameNumber(uint32_t got, uint32_t width, uint32_t want) {
    const uint32_t mask = width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
    return (got & mask) == (want & mask);
}

// The API function's own call: its arguments by role, in order.
void CheckApiCall(const Native& native, const StandInCall& call, const Expected& expected,
                  std::vector<std::string>* problems) {
    const std::string name = native.name;
    const bool withSession = name.rfind("Zam", 0) == 0 && name != "ZamSessionConnect";
    std::vector<const StandInArg*> numbers, texts;
    for (int i = 0; i < call.argCount; ++i) {
        const StandInArg& arg = call.args[i];
        switch (arg.role) {
            case ArgRole::Session:
                if (i != 0 || arg.value != static_cast<uint32_t>(kSession)) {
                    problems->push_back("session " + Hex(arg.value) + " in argument " +
                                        std::to_string(i + 1));
                }
                break;
            case ArgRole::Number: numbers.push_back(&arg); break;
            case ArgRole::Text: texts.push_back(&arg); break;
            case ArgRole::Reserved:
                if (!arg.null) problems->push_back("reserved argument " + Hex(arg.value));
                break;
            case ArgRole::Record: break;
        }
    }
    if (withSession != (call.argCount > 0 && call.args[0].role == ArgRole::Session)) {
        problems->push_back("no session handle first");
    }
    if (name.rfind("Zam", 0) == 0) {
        const StandInArg& last = call.args[call.argCount - 1];
        if (last.role != ArgRole::Record || last.null || last.width != sizeof(STATUSINFO)) {
            problems->push_back("last argument is no status record (length " +
                                std::to_string(last.width) + ")");
        }
    }
    if (numbers.size() != expected.numbers.size()) {
        problems->push_back(std::to_string(numbers.size()) + " numbers arrived, " +
                            std::to_string(expected.numbers.size()) + " were passed");
    } else {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (!SameNumber(numbers[i]->value, numbers[i]->width, expected.numbers[i])) {
                problems->push_back("number " + std::to_string(i + 1) + ": " +
                                    Hex(numbers[i]->value) + ", passed " +
                                    Hex(expected.numbers[i]));
            }
        }
    }
    if (texts.size() != expected.texts.size()) {
        problems->push_back(std::to_string(texts.size()) + " texts arrived, " +
                            std::to_string(expected.texts.size()) + " were passed");
    } else {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (ShowText(*texts[i]) != expected.texts[i]) {
                problems->push_back("text " + std::to_string(i + 1) + ": " +
                                    ShowText(*texts[i]) + ", passed " + expected.texts[i]);
            }
        }
    }
}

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

    std::vector<uint32_t> words = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(env.jni())),
                                   static_cast<uint32_t>(reinterpret_cast<uintptr_t>(api))};
    Expected expected;
    int ints = 0, shorts = 0, bytes = 0;
    for (const char* kind = native.kinds; *kind != '\0'; ++kind) {
        const int position = static_cast<int>(kind - native.kinds) + 1;
        uint32_t word = 0;
        switch (*kind) {
            case 'I': word = 0x81234567u + 0x01010101u * ints++; break;
            case 'S': word = kSmallShorts[shorts++ % 4]; break;
            case 'B': word = static_cast<uint32_t>(static_cast<int32_t>(-127 + bytes++)); break;
            case 'T':
                if (withStrings) {
                    const std::string text = std::string(native.name) + "/" + std::to_string(position);
                    expected.texts.push_back('"' + text + '"');
                    word = static_cast<uint32_t>(
                        reinterpret_cast<uintptr_t>(env.Argument(env.NewString(text))));
                } else {
                    expected.texts.push_back("null");
                }
                break;
            case 'L':
            case '[': break;
            default: problems.push_back(std::string("no case for a parameter of kind ") + *kind);
        }
        if (*kind == 'I' || *kind == 'S' || *kind == 'B') expected.numbers.push_back(word);
        words.push_back(word);
    }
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

    // Zam entry points: start line, the function itself, end line. The log entry points: the
    // log function alone.
    const bool framed = std::string(native.name).rfind("Zam", 0) == 0;
    const int calls = standIn.count();
    const int wanted = framed ? 3 : 1;
    if (calls != wanted) {
        std::string got;
        for (int i = 0; i < calls; ++i) got += std::string(" ") + standIn.at(i)->function;
        problems.push_back(std::to_string(calls) + " API calls:" + got);
    } else {
        const StandInCall& call = *standIn.at(framed ? 1 : 0);
        if (std::string(call.function) != native.name) {
            problems.push_back(std::string("called ") + call.function);
        } else {
            CheckApiCall(native, call, expected, &problems);
        }
        if (framed) {
            CheckLogLine(*standIn.at(0), "StoreLog", jniName, "Start of JNI API", &problems);
            CheckLogLine(*standIn.at(2), "WriteLog", jniName, "End of JNI API", &problems);
        }
    }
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
        std::printf("%d passed, %d failed\n", passed, failed);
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
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
