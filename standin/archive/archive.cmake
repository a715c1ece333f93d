# The stand-in's archive mode: its sources, SQLite for i386 (the stand-in's alone: the bridge
# links none of it), and the sample archive's seed files compiled into the library, so that it
# can make a new archive wherever it runs. Sets ARCHIVE_SOURCES and ARCHIVE_LIBS.
#
# SQLite is linked in from Debian's static archive, so that the stand-in needs no SQLite on the
# user's machine; it calls into libm and libdl, which come with the C library.
file(GLOB ARCHIVE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp")

find_path(SQLITE3_INCLUDE_DIR sqlite3.h)
find_library(SQLITE3_I386_STATIC NAMES libsqlite3.a PATHS /usr/lib/i386-linux-gnu NO_DEFAULT_PATH)
if(NOT SQLITE3_INCLUDE_DIR OR NOT SQLITE3_I386_STATIC)
  message(FATAL_ERROR "no SQLite for i386: install libsqlite3-dev:i386")
endif()
set(ARCHIVE_LIBS "${SQLITE3_I386_STATIC}" m ${CMAKE_DL_LIBS})

# Written at configure time, and only when a seed file changed, so that the two targets that
# compile it never race to make it.
set(SEED_DIR "${CMAKE_CURRENT_LIST_DIR}/seed")
file(GLOB_RECURSE SEED_FILES "${SEED_DIR}/*")
list(SORT SEED_FILES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SEED_FILES})
set(seed_code "// Made by archive.cmake from standin/archive/seed/: do not edit.\n")
string(APPEND seed_code "#include \"${CMAKE_CURRENT_LIST_DIR}/seed_files.h\"\n\nnamespace standin::archive {\nnamespace {\n")
set(seed_table "")
set(n 0)
foreach(file ${SEED_FILES})
  file(RELATIVE_PATH name "${SEED_DIR}" "${file}")
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND seed_code "const unsigned char kFile${n}[] = {${bytes}0};\n")
  string(APPEND seed_table "    {\"${name}\", kFile${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
string(APPEND seed_code "}  // namespace\n\nconst SeedFile kSeedFiles[] = {\n${seed_table}};\n")
string(APPEND seed_code "const std::size_t kSeedFileCount = ${n};\n\n}  // namespace standin::archive\n")
set(SEED_SOURCE "${CMAKE_BINARY_DIR}/generated/seed_files.cpp")
file(WRITE "${SEED_SOURCE}.new" "${seed_code}")
configure_file("${SEED_SOURCE}.new" "${SEED_SOURCE}" COPYONLY)
list(APPEND ARCHIVE_SOURCES "${SEED_SOURCE}")
