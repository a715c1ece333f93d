// The archive's answer to one call: its code, reasons and host codes, and what it lends in the
// status record. The codes are the stand-in's own (README, "The sample archive").
#ifndef STANDIN_ARCHIVE_REPLY_H
#define STANDIN_ARCHIVE_REPLY_H

#include <cstdint>
#include <string>

#include "quvwapi.h"

namespace standin::archive {

enum Code : uint32_t {
    kDone = 0,
    kNoSession = 3001,     // unknown, ended, or opened by another process
    kBadArgument = 3002,   // reason 1: the argument's position; reason 2: which entry or part
    kNotFound = 3003,      // reason 1: the position of the key that found nothing
    kLockedByOther = 3004, // reason 1: the holder's session handle
    kNotLockHolder = 3005, // reason 1: the holder's handle, 0 when none; reason 2: 1 for a key that differs
    kChangedSince = 3006,  // reason 1: the position of the time stamp that is not the current one
    kFileError = 3007,     // reason 1: errno; reason 2: the part (1 content, 2 index, 4 object)
    kArchiveError = 3008,  // reason 1: SQLite's extended result code
    kUnusable = 3009,      // reason 1: SQLite's result code for the file
    kPartCut = 3010,       // in a part's own code only: cut to the caller's buffer
    kNotLent = 3011,       // ZamFreeResource: no block lent at that address, or back already
    kNoMemory = 3012,      // the stand-in could not lend a block
};

// Thrown by an answer that refuses the call.
struct Refused {
    uint32_t code;
    uint32_t reason1 = 0;
    uint32_t reason2 = 0;
};

[[noreturn]] inline void refuse(uint32_t code, uint32_t reason1 = 0, uint32_t reason2 = 0) {
    throw Refused{code, reason1, reason2};
}

// Part bits: of the parts selected in a call, of the parts cut, and in reason 2.
constexpr uint32_t kContentPart = 1, kIndexPart = 2, kObjectPart = 4, kAllParts = 7;

struct Reply {
    uint32_t code = kDone;
    uint32_t reason1 = 0, reason2 = 0;
    uint16_t count1 = 0, count2 = 0;
    void* list1 = nullptr;
    bool cut = false;  // a part did not fit the caller's buffer: a warning, the result stays 0

    void fail(const Refused& r) {
        code = r.code;
        reason1 = r.reason1;
        reason2 = r.reason2;
        count1 = count2 = 0;
        list1 = nullptr;
    }
};

// Writes the reply over the status record, all but its length field and the API's own area.
void putReply(const Reply& reply, STATUSINFO* status);

// Copies a text into a fixed field of `width` bytes: at most width-1 bytes, cut where a UTF-8
// character starts, and zeros after it.
void putField(char* field, std::size_t width, const std::string& text);

template <std::size_t N>
void putField(char (&field)[N], const std::string& text) {
    putField(field, N, text);
}

// A fixed text field as the caller wrote it: up to its zero byte or its width.
std::string fieldText(const char* field, std::size_t width);

template <std::size_t N>
std::string fieldText(const char (&field)[N]) {
    return fieldText(field, N);
}

// Whether the text fits a field of `width` bytes with its zero byte.
inline bool fits(const std::string& text, std::size_t width) { return text.size() < width; }

}  // namespace standin::archive

#endif  // STANDIN_ARCHIVE_REPLY_H
