# Shows that a library loads on a machine with nothing but the 32-bit C library:
#   cmake -DREADELF=readelf -DLIBRARY=lib.so -DALLOWED=libc.so.6,... -P self_contained_check.cmake
# It needs no library beyond ALLOWED, finds what it needs through no folder of this machine
# (a RUNPATH other than $ORIGIN), has no text relocations (non-PIC code pulled in from a static
# archive, refused where text pages may not be made writable), and exports nothing of the
# runtimes and SQLite it carries.
cmake_minimum_required(VERSION 3.16)
foreach(var READELF LIBRARY ALLOWED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()
string(REPLACE "," ";" allowed "${ALLOWED}")

execute_process(COMMAND "${READELF}" --dynamic --wide "${LIBRARY}"
  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR dynamic STREQUAL "")
  message(FATAL_ERROR "readelf could not read the dynamic section of ${LIBRARY}")
endif()
execute_process(COMMAND "${READELF}" --dyn-syms --wide "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf could not read the symbols of ${LIBRARY}")
endif()

set(problems "")
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line ${needed_lines})
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${line}")
  list(APPEND needed "${name}")
  if(NOT name IN_LIST allowed)
    list(APPEND problems "needs ${name}")
  endif()
endforeach()
if(NOT "libc.so.6" IN_LIST needed)
  list(APPEND problems "no NEEDED libc.so.6: not the dynamic section of a library linked here")
endif()

string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*\\[[^]\n]*\\]" path_lines "${dynamic}")
foreach(line ${path_lines})
  string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" path "${line}")
  if(NOT path STREQUAL "$ORIGIN")
    list(APPEND problems "searches ${path}")
  endif()
endforeach()

if(dynamic MATCHES "\\(TEXTREL\\)" OR dynamic MATCHES "\\(FLAGS\\)[^\n]*TEXTREL")
  list(APPEND problems "has text relocations")
endif()

# Defined, exported symbols of the static runtimes and SQLite: the Ndx column is a section
# number, not UND.
string(REGEX MATCHALL "[^\n]+ (GLOBAL|WEAK) +DEFAULT +[0-9]+ (sqlite3_[A-Za-z0-9_]*|__cxa_[A-Za-z0-9_]*|__gxx_personality_v0|_Unwind_[A-Za-z0-9_]*)" leaked "${symbols}")
foreach(line ${leaked})
  string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${line}")
  list(APPEND problems "exports ${name}")
endforeach()

string(REPLACE ";" ", " needed_text "${needed}")
if(problems)
  string(REPLACE ";" "\n  " problems_text "${problems}")
  message(FATAL_ERROR "${LIBRARY} (NEEDED: ${needed_text}):\n  ${problems_text}")
endif()
message(STATUS "${LIBRARY}: NEEDED ${needed_text}")
