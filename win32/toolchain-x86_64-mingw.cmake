# Cross-build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64): the 64-bit
# bridge, which sends the API's calls to the 32-bit surrogate of the i686 build.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_PREFIX x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake")
