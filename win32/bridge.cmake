# The Windows i686 build: the bridge, quvwjapi.dll, importing quvwapi.dll through an import
# library made from our own header; the surrogate of the 64-bit bridge, quvwapi-surrogate.exe,
# which loads quvwapi.dll at run time; and the checks of both. Included by the top-level
# CMakeLists.txt when the toolchain file win32/toolchain-i686-mingw.cmake is in use.

set(ZAMAPI_CONVENTION "__stdcall" CACHE STRING "calling convention of the native API's functions")
set_property(CACHE ZAMAPI_CONVENTION PROPERTY STRINGS __stdcall __cdecl)

# Only jni.h is taken from the JDK; its platform folder never is (win32/include has our own
# jni_md.h, and win32/jni_abi_check.h stops the build if another one is found).
set(JNI_JDK "/usr/lib/jvm/java-17-openjdk-i386" CACHE PATH "a JDK whose include/jni.h is used")
if(NOT EXISTS "${JNI_JDK}/include/jni.h")
  message(FATAL_ERROR "no jni.h under ${JNI_JDK}: install openjdk-17-jdk-headless")
endif()
set(WIN32_DIR "${CMAKE_SOURCE_DIR}/win32")
set(WIN32_JNI_INCLUDES "${JNI_JDK}/include" "${WIN32_DIR}/include")
set(WIN32_ABI_CHECK -include "${WIN32_DIR}/jni_abi_check.h")

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(ABI "${Python3_EXECUTABLE}" "${WIN32_DIR}/abi.py")
set(API_HEADER "${CMAKE_SOURCE_DIR}/include/quvwapi.h")
set(JAVA_API "${CMAKE_SOURCE_DIR}/java/api/src/main/java/com/torvane/quv/quvjapi.java")

add_compile_options(-Wall -Wextra -Werror)
add_compile_definitions(ZAMAPI=${ZAMAPI_CONVENTION})
# libgcc, libstdc++ and winpthread go into each binary: they need nothing but Windows' own DLLs.
add_link_options(-static)

# quvwapi.dll's import library. The .def is made from the header: a unit that refers to every
# API function is compiled with the bridge's settings, and each name is taken as the compiler
# decorated it (the @N of __stdcall), so the sizes cannot drift from the argument lists.
set(GEN "${CMAKE_BINARY_DIR}/generated")
file(MAKE_DIRECTORY "${GEN}")
add_custom_command(OUTPUT "${GEN}/zamapi_refs.cpp"
  COMMAND ${ABI} refs "${API_HEADER}" "${GEN}/zamapi_refs.cpp"
  DEPENDS "${API_HEADER}" "${WIN32_DIR}/abi.py" VERBATIM)
add_library(zamapi_refs OBJECT "${GEN}/zamapi_refs.cpp")
target_include_directories(zamapi_refs PRIVATE "${CMAKE_SOURCE_DIR}/include")

set(API_DEF "${GEN}/quvwapi.def")
set(API_IMPLIB "${CMAKE_BINARY_DIR}/implib/libquvwapi.dll.a")
add_custom_command(OUTPUT "${API_DEF}"
  COMMAND ${ABI} def "${API_HEADER}" "${CMAKE_NM}" "$<TARGET_OBJECTS:zamapi_refs>" "${API_DEF}"
  DEPENDS zamapi_refs "$<TARGET_OBJECTS:zamapi_refs>" "${WIN32_DIR}/abi.py" VERBATIM)
# --kill-at: the bridge links against _ZamFindFolders@40 and imports ZamFindFolders by name.
add_custom_command(OUTPUT "${API_IMPLIB}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/implib"
  COMMAND "${CMAKE_DLLTOOL}" --machine i386 --kill-at --input-def "${API_DEF}"
          --dllname quvwapi.dll --output-lib "${API_IMPLIB}"
  DEPENDS "${API_DEF}" VERBATIM)
add_custom_target(quvwapi_implib DEPENDS "${API_IMPLIB}")

# The bridge: every source under src/ but the native tests, as on Linux.
add_library(quvwjapi_objects OBJECT ${BRIDGE_SOURCES})
target_include_directories(quvwjapi_objects PRIVATE include src ${WIN32_JNI_INCLUDES})
target_compile_options(quvwjapi_objects PRIVATE ${WIN32_ABI_CHECK})
# Keeps windows.h (process_heap.h) from defining min and max over the standard library's.
target_compile_definitions(quvwjapi_objects PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX
  QUVWJAPI_VERSION="${QUVWJAPI_VERSION}")

add_library(quvwjapi SHARED $<TARGET_OBJECTS:quvwjapi_objects>)
add_dependencies(quvwjapi quvwapi_implib)
target_link_libraries(quvwjapi PRIVATE "${API_IMPLIB}")
# --kill-at: exported as Java_com_torvane_quv_quvjapi_ZamFindFolders, the name a Windows JVM
# looks up, not as _Java_..._ZamFindFolders@48.
target_link_options(quvwjapi PRIVATE -Wl,--kill-at -Wl,--no-undefined)
set_target_properties(quvwjapi PROPERTIES
  PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/implib"
  LINK_DEPENDS "${API_IMPLIB}")
# The DLL that ships is stripped, its debug information in quvwjapi.dll.debug beside it.
include("${WIN32_DIR}/strip.cmake")
strip_with_debug_link(quvwjapi)

# ---- checks of the DLL ----
enable_testing()
set(BRIDGE_DLL "$<TARGET_FILE:quvwjapi>")
file(GENERATE OUTPUT "${GEN}/bridge_objects.txt"
  CONTENT "$<JOIN:$<TARGET_OBJECTS:quvwjapi_objects>,\n>\n")
add_test(NAME dll_exports COMMAND ${ABI} check-exports "${JAVA_API}" "${CMAKE_OBJDUMP}" "${BRIDGE_DLL}")
add_test(NAME dll_stdcall COMMAND ${ABI} check-stdcall "${JAVA_API}" "${CMAKE_NM}" "${GEN}/bridge_objects.txt")
add_test(NAME dll_imports COMMAND ${ABI} check-imports "${API_HEADER}" "${CMAKE_OBJDUMP}" "${BRIDGE_DLL}")
add_test(NAME dll_stripped COMMAND ${ABI} check-stripped "${CMAKE_OBJDUMP}" "${BRIDGE_DLL}" "${BRIDGE_DLL}.debug")

# ---- the surrogate ----

# The 32-bit process of the 64-bit bridge (win32/bridge64.cmake, which ships a copy of it). It
# loads quvwapi.dll at run time and calls its functions through the types quvwapi.h gives them
# under ZAMAPI_CONVENTION, as the bridge here does through the import library; it imports
# nothing from it. -municode: wmain, with the arguments in UTF-16. Large-address-aware: on
# 64-bit Windows the library gets all of the 4 GiB a 32-bit process can have.
include("${CMAKE_SOURCE_DIR}/src/remote/sources.cmake")
add_executable(quvwapi_surrogate ${SURROGATE_SOURCES} ${TRANSPORT_SOURCES})
target_include_directories(quvwapi_surrogate PRIVATE include src)
target_compile_definitions(quvwapi_surrogate PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(quvwapi_surrogate PRIVATE -municode -Wl,--large-address-aware)
set_target_properties(quvwapi_surrogate PROPERTIES
  OUTPUT_NAME quvwapi-surrogate
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
strip_with_debug_link(quvwapi_surrogate)

# The surrogate's function types, seen as the linker sees them: the reference unit compiled with
# the surrogate's own settings, whose decorated names (the @N of __stdcall) must be those of the
# .def the bridge's import library is made from, that is, of the functions the bridge calls
# today.
add_library(surrogate_refs OBJECT "${GEN}/zamapi_refs.cpp")
set_target_properties(surrogate_refs PROPERTIES
  INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:quvwapi_surrogate,INCLUDE_DIRECTORIES>"
  COMPILE_DEFINITIONS "$<TARGET_PROPERTY:quvwapi_surrogate,COMPILE_DEFINITIONS>"
  COMPILE_OPTIONS "$<TARGET_PROPERTY:quvwapi_surrogate,COMPILE_OPTIONS>")
add_custom_target(surrogate_refs_objects ALL DEPENDS surrogate_refs)
add_test(NAME surrogate_refs
  COMMAND ${ABI} check-refs "${API_HEADER}" "${CMAKE_NM}" "$<TARGET_OBJECTS:surrogate_refs>" "${API_DEF}")

set(SURROGATE_EXE "$<TARGET_FILE:quvwapi_surrogate>")
add_test(NAME surrogate_imports COMMAND ${ABI} check-surrogate "${CMAKE_OBJDUMP}" "${SURROGATE_EXE}")
add_test(NAME surrogate_stripped
  COMMAND ${ABI} check-stripped "${CMAKE_OBJDUMP}" "${SURROGATE_EXE}" "${SURROGATE_EXE}.debug")

# The Win32 stand-in of quvwapi.dll, exporting the names of the same .def, for the Wine test.
add_library(quvwapi_standin SHARED "${WIN32_DIR}/standin/quvwapi_standin.cpp" "${API_DEF}")
target_include_directories(quvwapi_standin PRIVATE include "${WIN32_DIR}")
target_link_options(quvwapi_standin PRIVATE -Wl,--kill-at)
set_target_properties(quvwapi_standin PROPERTIES
  PREFIX "" OUTPUT_NAME quvwapi
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/standin"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/standin")

# The test program, with the two DLLs in a folder of their own beside it (as on
# java.library.path): neither beside the program nor in the current folder.
add_custom_command(OUTPUT "${GEN}/natives.inc"
  COMMAND ${ABI} natives "${JAVA_API}" "${GEN}/natives.inc"
  DEPENDS "${JAVA_API}" "${WIN32_DIR}/abi.py" VERBATIM)
add_executable(bridge_test "${WIN32_DIR}/tests/bridge_test.cpp"
  "${CMAKE_SOURCE_DIR}/src/tests/fake_jni.cpp" "${GEN}/natives.inc")
target_include_directories(bridge_test PRIVATE include src "${WIN32_DIR}" "${GEN}" ${WIN32_JNI_INCLUDES})
target_compile_options(bridge_test PRIVATE ${WIN32_ABI_CHECK})
target_compile_definitions(bridge_test PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
set_target_properties(bridge_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
set(LIBPATH "${CMAKE_BINARY_DIR}/tests/libpath")
add_custom_target(bridge_test_libpath ALL
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${LIBPATH}"
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:quvwjapi>" "$<TARGET_FILE:quvwapi_standin>" "${LIBPATH}"
  DEPENDS quvwjapi quvwapi_standin VERBATIM)
add_test(NAME wine_bridge
  COMMAND "${WIN32_DIR}/run-wine-test.sh" "$<TARGET_FILE:bridge_test>")
# Wine missing, or unable to run programs here: said so, and the test counts as skipped.
set_tests_properties(wine_bridge PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Which quvwapi.dll the surrogate loads for its arguments, with copies of the stand-in in folders
# of their own, under Wine.
add_executable(api_library_test "${WIN32_DIR}/tests/api_library_test.cpp" src/remote/api_library.cpp)
target_include_directories(api_library_test PRIVATE include src "${WIN32_DIR}")
target_compile_definitions(api_library_test PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
set_target_properties(api_library_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
add_dependencies(api_library_test bridge_test_libpath)
add_test(NAME wine_api_library
  COMMAND "${WIN32_DIR}/run-wine-test.sh" "$<TARGET_FILE:api_library_test>")
set_tests_properties(wine_api_library PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
# Both Wine tests run in the Wine prefix beside their programs, which each ends as it finishes.
set_tests_properties(wine_bridge wine_api_library PROPERTIES RESOURCE_LOCK wine_prefix)

# The transport's test child, the surrogate's stand-in for the x64 build's transport test
# (win32/tests64.cmake).
add_executable(transport_test_child src/remote/tests/transport_test_child.cpp ${TRANSPORT_SOURCES})
target_include_directories(transport_test_child PRIVATE include src)
target_compile_definitions(transport_test_child PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
set_target_properties(transport_test_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
