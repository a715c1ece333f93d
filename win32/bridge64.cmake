# The Windows x64 build: the 64-bit bridge, quvwjapi.dll for 64-bit JVMs, and its checks.
# Included by the top-level CMakeLists.txt when the toolchain file
# win32/toolchain-x86_64-mingw.cmake is in use. quvwapi.dll stays a 32-bit library: the bridge
# sends its calls to the surrogate, quvwapi-surrogate.exe of the i686 build (win32/bridge.cmake),
# which loads it. The bridge imports nothing from it and links no import library of it.
#
#   lib/quvwjapi.dll            x64: the bridge's sources under QUV_REMOTE_API, the proxy (the 23
#                               functions, which send each call to the surrogate) and the bridge's
#                               side of the transport
#   lib/quvwapi-surrogate.exe   a copy of the i686 build's, when -DWIN32_SURROGATE=<file> names it

set(JNI_JDK "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH "a JDK whose include/jni.h is used")
if(NOT EXISTS "${JNI_JDK}/include/jni.h")
  message(FATAL_ERROR "no jni.h under ${JNI_JDK}: install openjdk-17-jdk-headless")
endif()
set(WIN32_SURROGATE "" CACHE FILEPATH
  "the i686 build's quvwapi-surrogate.exe, copied beside the bridge")
# Only jni.h is taken from the JDK; its platform folder never is (as in the i686 build).
set(WIN32_DIR "${CMAKE_SOURCE_DIR}/win32")
set(WIN32_JNI_INCLUDES "${JNI_JDK}/include" "${WIN32_DIR}/include")
set(WIN32_ABI_CHECK -include "${WIN32_DIR}/jni_abi_check.h")

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(ABI "${Python3_EXECUTABLE}" "${WIN32_DIR}/abi.py")
set(JAVA_API "${CMAKE_SOURCE_DIR}/java/api/src/main/java/com/torvane/quv/quvjapi.java")
set(GEN "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${GEN}")

add_compile_options(-Wall -Wextra -Werror)
# libgcc, libstdc++ and winpthread go into each binary: they need nothing but Windows' own DLLs.
add_link_options(-static)

include("${CMAKE_SOURCE_DIR}/src/remote/sources.cmake")
add_library(quvwjapi_objects OBJECT ${BRIDGE_SOURCES} ${PROXY_SOURCES} ${TRANSPORT_SOURCES})
target_include_directories(quvwjapi_objects PRIVATE include src ${WIN32_JNI_INCLUDES})
target_compile_options(quvwjapi_objects PRIVATE ${WIN32_ABI_CHECK})
target_compile_definitions(quvwjapi_objects PRIVATE QUV_REMOTE_API WIN32_LEAN_AND_MEAN NOMINMAX
  QUVWJAPI_VERSION="${QUVWJAPI_VERSION}")

add_library(quvwjapi SHARED $<TARGET_OBJECTS:quvwjapi_objects>)
# x64 decorates no name: the entry points are exported as the JVM looks them up.
target_link_options(quvwjapi PRIVATE -Wl,--no-undefined)
set_target_properties(quvwjapi PROPERTIES
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/implib")
include("${WIN32_DIR}/strip.cmake")
strip_with_debug_link(quvwjapi)

# The bridge starts the surrogate beside it.
if(WIN32_SURROGATE)
  if(NOT EXISTS "${WIN32_SURROGATE}")
    message(FATAL_ERROR "WIN32_SURROGATE: no ${WIN32_SURROGATE} (build the i686 folder first)")
  endif()
  set(SURROGATE_COPY "${CMAKE_BINARY_DIR}/lib/quvwapi-surrogate.exe")
  add_custom_command(OUTPUT "${SURROGATE_COPY}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/lib"
    COMMAND "${CMAKE_COMMAND}" -E copy "${WIN32_SURROGATE}" "${SURROGATE_COPY}"
    DEPENDS "${WIN32_SURROGATE}" VERBATIM)
  add_custom_target(quvwapi_surrogate_copy ALL DEPENDS "${SURROGATE_COPY}")
endif()

# ---- checks of the DLL ----
enable_testing()
set(BRIDGE_DLL "$<TARGET_FILE:quvwjapi>")
add_test(NAME dll_exports COMMAND ${ABI} check-exports "${JAVA_API}" "${CMAKE_OBJDUMP}" "${BRIDGE_DLL}")
add_test(NAME dll_imports COMMAND ${ABI} check-bridge64 "${CMAKE_OBJDUMP}" "${BRIDGE_DLL}")
add_test(NAME dll_stripped COMMAND ${ABI} check-stripped "${CMAKE_OBJDUMP}" "${BRIDGE_DLL}" "${BRIDGE_DLL}.debug")

# The 64-bit Wine test: the bridge with its surrogate and the Win32 recorder.
include("${WIN32_DIR}/tests64.cmake" OPTIONAL)
