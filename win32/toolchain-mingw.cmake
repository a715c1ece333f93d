# What both Windows toolchain files set once they have named MINGW_PREFIX: Debian's mingw-w64
# tools of that prefix.
#
# The posix thread model: the surrogate and the 64-bit bridge take std::thread, std::mutex and
# std::condition_variable, which this compiler's win32 model lacks. Its winpthread is linked in
# (win32/bridge.cmake, bridge64.cmake), so that no DLL of it is needed beside the binaries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_AR ${MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_NM ${MINGW_PREFIX}-nm CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${MINGW_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${MINGW_PREFIX}-objcopy CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${MINGW_PREFIX}-dlltool CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
