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
    int argCount;
    StandInArg args[kStandInMaxArgs];
};

// The stand-in's own exports besides the API's functions, found with GetProcAddress.
extern "C" {
// Forgets every call; from now on each function returns `result`.
typedef void (*StandInResetFn)(int result);
// The calls since the last reset, oldest first.
typedef int (*StandInCallCountFn)();
typedef const StandInCall* (*StandInCallAtFn)(int index);
}

#endif  // QUVWJAPI_WIN32_STANDIN_JOURNAL_H
