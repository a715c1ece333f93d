# The Wine tests of the x64 build: the 64-bit bridge started as a 64-bit JVM starts it, its calls
# reaching the i686 surrogate and the Win32 recorder quvwapi.dll loaded there by its full path,
# and the surrogate's reads of lent memory on Windows. Included by win32/bridge64.cmake, which
# defines WIN32_DIR, GEN, WIN32_JNI_INCLUDES and the quvwjapi target.
#
# The recorder comes from the i686 build (build-win32/standin/quvwapi.dll), as the surrogate does;
# ./build-win32.sh passes both.
set(WIN32_RECORDER "" CACHE FILEPATH "the Win32 recorder quvwapi.dll of the i686 build, for the Wine test")

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(TESTS64_GEN "${CMAKE_BINARY_DIR}/generated/tests64")
set(TESTS64_JAVA_API "${CMAKE_SOURCE_DIR}/java/api/src/main/java/com/torvane/quv/quvjapi.java")
add_custom_command(OUTPUT "${TESTS64_GEN}/natives.inc"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${TESTS64_GEN}"
  COMMAND "${Python3_EXECUTABLE}" "${WIN32_DIR}/abi.py" natives "${TESTS64_JAVA_API}" "${TESTS64_GEN}/natives.inc"
  DEPENDS "${TESTS64_JAVA_API}" "${WIN32_DIR}/abi.py" VERBATIM)

set(TESTS64_DIR "${CMAKE_BINARY_DIR}/tests")
enable_testing()

# Reads of lent memory that run into pages they cannot read.
add_executable(lent_read_test "${WIN32_DIR}/tests/lent_read_test.cpp"
  "${CMAKE_SOURCE_DIR}/src/remote/marshal.cpp")
target_include_directories(lent_read_test PRIVATE "${CMAKE_SOURCE_DIR}/include" "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(lent_read_test PRIVATE QUV_REMOTE_API WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(lent_read_test PRIVATE -static)
set_target_properties(lent_read_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${TESTS64_DIR}")
add_test(NAME wine_lent_reads COMMAND "${WIN32_DIR}/run-wine64-test.sh" "$<TARGET_FILE:lent_read_test>")

# The bridge's test program, with the bridge and the surrogate in bridge64\ beside it and the
# recorder in recorder\: a folder on no search path.
add_executable(bridge64_test "${WIN32_DIR}/tests/bridge64_test.cpp"
  "${CMAKE_SOURCE_DIR}/src/tests/fake_jni.cpp" "${TESTS64_GEN}/natives.inc")
target_include_directories(bridge64_test PRIVATE "${CMAKE_SOURCE_DIR}/include" "${CMAKE_SOURCE_DIR}/src"
  "${WIN32_DIR}" "${TESTS64_GEN}" ${WIN32_JNI_INCLUDES})
target_compile_definitions(bridge64_test PRIVATE QUV_REMOTE_API WIN32_LEAN_AND_MEAN NOMINMAX
  QUVWJAPI_VERSION="${QUVWJAPI_VERSION}")
target_link_options(bridge64_test PRIVATE -static)
set_target_properties(bridge64_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${TESTS64_DIR}")

set(TESTS64_FILES "$<TARGET_FILE:quvwjapi>")
if(WIN32_SURROGATE)
  list(APPEND TESTS64_FILES "${WIN32_SURROGATE}")
endif()
add_custom_target(bridge64_test_folders ALL
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${TESTS64_DIR}/bridge64" "${TESTS64_DIR}/recorder"
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${TESTS64_FILES} "${TESTS64_DIR}/bridge64"
  DEPENDS quvwjapi VERBATIM)
if(WIN32_RECORDER)
  add_custom_command(TARGET bridge64_test_folders POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${WIN32_RECORDER}" "${TESTS64_DIR}/recorder/quvwapi.dll"
    VERBATIM)
endif()
add_dependencies(bridge64_test bridge64_test_folders)
add_test(NAME wine_bridge64
  COMMAND "${WIN32_DIR}/run-wine64-test.sh" "$<TARGET_FILE:bridge64_test>" --with-32-bit)

# The transport alone: this build's driver and the i686 build's test child, which stands in for
# the surrogate.
set(WIN32_TRANSPORT_CHILD "" CACHE FILEPATH "the i686 build's transport_test_child.exe")
add_executable(transport_win32_test "${CMAKE_SOURCE_DIR}/src/remote/tests/transport_win32_test.cpp"
  "${CMAKE_SOURCE_DIR}/src/remote/shared_buffers.cpp" ${TRANSPORT_SOURCES})
target_include_directories(transport_win32_test PRIVATE "${CMAKE_SOURCE_DIR}/include" "${CMAKE_SOURCE_DIR}/src")
# The bridge's process heap as the x64 bridge has it (process_heap.h).
target_compile_definitions(transport_win32_test PRIVATE QUV_REMOTE_API WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(transport_win32_test PRIVATE -static)
set_target_properties(transport_win32_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${TESTS64_DIR}")
add_test(NAME wine_transport64
  COMMAND "${WIN32_DIR}/run-wine64-test.sh" "$<TARGET_FILE:transport_win32_test>" --with-32-bit
          "${WIN32_TRANSPORT_CHILD}")

# Wine without its 64-bit part, or unable to run a 64-bit program here: said so, and skipped.
# The tests share one Wine prefix, which each ends as it finishes.
set_tests_properties(wine_lent_reads wine_bridge64 wine_transport64 PROPERTIES
  SKIP_RETURN_CODE 77 TIMEOUT 300 RESOURCE_LOCK wine64_prefix)
