// Document content: the parts kept for a document, and the parts a caller sends.
#ifndef STANDIN_ARCHIVE_CONTENT_H
#define STANDIN_ARCHIVE_CONTENT_H

#include <string>
#include <vector>

#include "calls.h"

namespace standin::archive {

// Kinds of part in the part table.
enum PartKind : int { kContentKind = 0, kIndexKind = 1, kObjectKind = 2, kOverlayKind = 3 };

// What a caller sends in a DOCBUFFER, part by part (content, index, object): under location
// option 1 from its buffers for their stated lengths, under option 2 from the files it names.
struct Sent {
    Blob bytes[3];
    bool given[3] = {};  // option 1: a selected part; option 2: a part with a file name
    std::string fileName;
};

// Reads the parts selected by `mask` from the DOCBUFFER at `at`. 3002 (reason 2: the part) for
// another option, a stated length without a buffer or, with `needContent`, no content file;
// 3007 for a file that cannot be read.
Sent readSent(Context& c, int at, uint32_t mask, bool needContent);

// Replaces the document's parts of the selected kinds with what was sent: a part not given, or
// of no bytes, is removed (but content, which is kept even when empty).
void replaceParts(Context& c, const std::string& docId, const Sent& sent, uint32_t mask);

}  // namespace standin::archive

#endif  // STANDIN_ARCHIVE_CONTENT_H
