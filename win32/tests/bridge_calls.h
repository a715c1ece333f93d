// What the Wine tests of the 32-bit and the 64-bit bridge share: the native methods of quvjapi
// (natives.inc, made from quvjapi.java), the arguments each call is made with, and the checks of
// what the Win32 stand-in of quvwapi.dll journalled for the call, wherever it ran.
//
// Every call passes distinct numbers, and null or distinct Strings for the references; the
// stand-in must have received, in order and in place, the session handle, every number and
// every text of the call, between the start and end lines. It answers every call with a failure
// code, so that no entry point goes on to deliver results into the (null) objects: what is
// tested is the crossing, not the bridge's work.
#ifndef QUVWJAPI_WIN32_TESTS_BRIDGE_CALLS_H
#define QUVWJAPI_WIN32_TESTS_BRIDGE_CALLS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "quvwapi.h"
#include "standin/journal.h"
#include "tests/fake_jni.h"
#include "tests/tally.h"

namespace bridgecalls {

struct Native {
    const char* name;
    const char* kinds;  // per parameter: I S B Z C F J D, T String, L object, [ array
};

inline constexpr Native kNatives[] = {
#include "natives.inc"
};

inline constexpr char kJniPrefix[] = "Java_com_torvane_quv_quvjapi_";
inline constexpr jint kSession = 0x5E551011;
inline constexpr uint32_t kSmallShorts[] = {3, 5, 7, 9};  // valid wherever a short is a count

// ---- the tally ----

using tally::failed;
using tally::Outcome;
using tally::passed;
using tally::Tally;

inline std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

inline std::string ShowText(const StandInArg& arg) {
    return arg.null ? "null" : '"' + std::string(arg.text) + '"';
}

// ---- a call's arguments ----

struct Expected {
    std::vector<uint32_t> numbers;
    std::vector<std::string> texts;  // as ShowText shows them
};

// The values of a native method's own parameters (after JNIEnv* and this), each widened to a
// word: the number, or the reference. Strings are made in `env` when `withStrings`.
struct Planned {
    std::vector<uintptr_t> values;
    Expected expected;
    std::vector<std::string> problems;  // parameters of a kind the test cannot pass
};

inline Planned PlanCall(fakejni::Env& env, const Native& native, bool withStrings) {
    Planned plan;
    int ints = 0, shorts = 0, bytes = 0;
    for (const char* kind = native.kinds; *kind != '\0'; ++kind) {
        const int position = static_cast<int>(kind - native.kinds) + 1;
        uintptr_t value = 0;
        uint32_t number = 0;
        switch (*kind) {
            case 'I': number = 0x81234567u + 0x01010101u * ints++; break;
            case 'S': number = kSmallShorts[shorts++ % 4]; break;
            case 'B': number = static_cast<uint32_t>(static_cast<int32_t>(-127 + bytes++)); break;
            case 'T':
                if (withStrings) {
                    const std::string text = std::string(native.name) + "/" + std::to_string(position);
                    plan.expected.texts.push_back('"' + text + '"');
                    value = reinterpret_cast<uintptr_t>(env.Argument(env.NewString(text)));
                } else {
                    plan.expected.texts.push_back("null");
                }
                break;
            case 'L':
            case '[': break;
            default: plan.problems.push_back(std::string("no case for a parameter of kind ") + *kind);
        }
        if (*kind == 'I' || *kind == 'S' || *kind == 'B') {
            plan.expected.numbers.push_back(number);
            value = number;
        }
        plan.values.push_back(value);
    }
    return plan;
}

// ---- the stand-in's journal of the call ----

// Zam entry points: start line, the function itself, end line. The log entry points: the log
// function alone.
inline bool Framed(const Native& native) { return std::string(native.name).rfind("Zam", 0) == 0; }

// A log line the bridge writes around an entry point: StoreLog(0, name, message) at the start,
// WriteLog(status, name, message) at the end.
inline void CheckLogLine(const StandInCall& call, const char* function, const std::string& jniName,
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

inline bool SameNumber(uint32_t got, uint32_t width, uint32_t want) {
    const uint32_t mask = width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1;
    return (got & mask) == (want & mask);
}

// The API function's own call: its arguments by role, in order.
inline void CheckApiCall(const Native& native, const StandInCall& call, const Expected& expected,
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

// The calls the stand-in journalled for one entry point: the function's own call between its
// log lines. Returns the function's own call, or null when the calls are not those.
inline const StandInCall* CheckJournal(const Native& native, const std::vector<StandInCall>& calls,
                                       const Expected& expected,
                                       std::vector<std::string>* problems) {
    const std::string jniName = std::string(kJniPrefix) + native.name;
    const bool framed = Framed(native);
    const std::size_t wanted = framed ? 3 : 1;
    if (calls.size() != wanted) {
        std::string got;
        for (const StandInCall& call : calls) got += std::string(" ") + call.function;
        problems->push_back(std::to_string(calls.size()) + " API calls:" + got);
        return nullptr;
    }
    const StandInCall& call = calls[framed ? 1 : 0];
    if (std::string(call.function) != native.name) {
        problems->push_back(std::string("called ") + call.function);
    } else {
        CheckApiCall(native, call, expected, problems);
    }
    if (framed) {
        CheckLogLine(calls[0], "StoreLog", jniName, "Start of JNI API", problems);
        CheckLogLine(calls[2], "WriteLog", jniName, "End of JNI API", problems);
    }
    return &call;
}

}  // namespace bridgecalls

#endif  // QUVWJAPI_WIN32_TESTS_BRIDGE_CALLS_H
