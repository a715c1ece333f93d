// Lookups the catalogue shares with the content answers.
#ifndef STANDIN_ARCHIVE_CATALOGUE_H
#define STANDIN_ARCHIVE_CATALOGUE_H

#include <string>

#include "calls.h"

namespace standin::archive {

// The folder of the FOLDERKEY at `at`: its FolderID, and its FolderToken when not empty, must
// match. 3002 for a missing key or ID, 3003 for no such folder; reason 1 is `at`.
std::string folderOf(Context& c, int at);

// The document whose ID is the text at `idAt`; when the text at `folderAt` (0: none) is given
// and not empty, the document must be in that folder. 3002 / 3003 with reason 1 `idAt`.
std::string documentOf(Context& c, int idAt, int folderAt);

// Sets the document's time stamp to now.
void touchDocument(Context& c, const std::string& docId);

}  // namespace standin::archive

#endif  // STANDIN_ARCHIVE_CATALOGUE_H
