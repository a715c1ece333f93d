// The surrogate's native API library: which file it loads, as its arguments say, and the
// functions it finds there.
//
// Linux: the file --api= names, else kApiLibrary beside the surrogate's program.
// Windows: the DLL --api= names, by its full path; else kApiLibrary in the folder --jvm-folder=
// names, when it is there; else kApiLibrary where the 32-bit bridge's import looked after the
// JVM's folder (the system and Windows folders, the current folder, PATH), but not beside the
// surrogate. The DLL is loaded by its path with LOAD_WITH_ALTERED_SEARCH_PATH: the DLLs it
// imports are looked for in its own folder first.
#ifndef QUVWJAPI_REMOTE_API_LIBRARY_H
#define QUVWJAPI_REMOTE_API_LIBRARY_H

#include <string>

#include "remote/marshal.h"

namespace remote {

// Loads the library and finds each of its functions by its undecorated name (the name the
// Windows import library imports), and its control entry when it has one (the stand-ins': the
// API library has none, and `*control` is then null). False, with why in `*why`, when the
// library cannot be loaded or lacks a function.
bool OpenApiLibrary(int argc, char** argv, Library* library, ControlEntry* control,
                    std::string* why);

}  // namespace remote

#endif  // QUVWJAPI_REMOTE_API_LIBRARY_H
