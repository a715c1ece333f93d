// What the Win32 stand-in of quvwapi.dll keeps of each call, for the Wine test to read back:
// every argument as it arrived, with the role it plays in the API's argument list.
#ifndef QUVWJAPI_WIN32_STANDIN_JOURNAL_H
#define QUVWJAPI_WIN32_STANDIN_JOURNAL_H

#include <cstdint>

enum class ArgRole : char {
    Session = 'S',   // the session handle
    Number = 'N',    // a number, or an address the caller passes as a number
    Text = 'T',      // a zero-terminated text, or null
    Reserved = 'R',  // always null
    Record = 'P',    // a record or buffer the bridge made
};

struct StandInArg {
    ArgRole role;
    bool null;         // texts and pointers
    uint32_t value;    // the number, or the pointer's address
    uint32_t width;    // a number's size in bytes; a record's length field, 0 if it has none
    char text[80];     // a text's first bytes
};

constexpr int kStandInMaxArgs = 16;
constexpr int kStandInMaxCalls = 32;

struct StandInCall {
    char function[32];
    int32_t answer;    // what the stand-in returned
    int32_t argCount;
    StandInArg args[kStandInMaxArgs];
};

// A journal file holds the calls one after the other as these bytes, the same in a 32-bit and a
// 64-bit process, so that a test in either reads what the stand-in wrote.
static_assert(sizeof(StandInArg) == 92 && sizeof(StandInCall) == 1512,
              "a journal entry's layout is fixed");

// The stand-in's hooks, read from the environment when it is first called:
//   QUVWAPI_RECORDER_JOURNAL=<file>  every call is appended to the file as it arrives
//   QUVWAPI_RECORDER_KILL=<function>[:<n>]  inside the nth call (from 1) of the function, once
//       it is journalled, the process ends itself with TerminateProcess, code 9: a process
//       killed in the middle of a call.
// Calls made before any StandInReset answer 0x0BAD1000 plus their number in the process, from 1:
// a failure, distinct for each call.
constexpr char kStandInJournalVariable[] = "QUVWAPI_RECORDER_JOURNAL";
constexpr char kStandInKillVariable[] = "QUVWAPI_RECORDER_KILL";
constexpr int32_t kStandInFirstAnswer = 0x0BAD1000;
constexpr unsigned kStandInKillCode = 9;

// The stand-in's own exports besides the API's functions, found with GetProcAddress.
extern "C" {
// Forgets every call; from now on each function returns `result`.
typedef void (*StandInResetFn)(int result);
// The calls since the last reset, oldest first.
typedef int (*StandInCallCountFn)();
typedef const StandInCall* (*StandInCallAtFn)(int index);
}

#endif  // QUVWJAPI_WIN32_STANDIN_JOURNAL_H
