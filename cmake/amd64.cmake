# The 64-bit bridge, for 64-bit JVMs (cmake -S . -B build-amd64 -DQUV_ARCH=amd64), from
# CMakeLists.txt. The native API library stays a 32-bit program: the bridge sends its calls to
# a 32-bit process, the surrogate, which loads the library. Everything goes into lib/:
#
#   libquvwjapi.so       x86_64: the bridge's sources under QUV_REMOTE_API, the proxy (the 23
#                        functions, which send each call to the surrogate) and the bridge's side
#                        of the transport; RUNPATH $ORIGIN
#   libquvwapi.so        x86_64: the test library: the process heap the bridge allocates from
#                        (the stand-in's own heap) and the Java test kit's natives
#                        (standin/control_jni.cpp) over the stand-in in the surrogate, which
#                        they reach through the bridge (standin/remote/journal_remote.cpp)
#   quvwapi-surrogate    i386: the surrogate, started by the bridge when it loads
#   libquvwapi-i386.so   i386: the stand-in, as the library the surrogate loads, with the entry
#                        that answers the test kit's control (standin/remote/control_serve.cpp)
#
# Its checks (ctest): the proxy through a surrogate without a JVM, what each file needs on the
# machine, and the transport's own tests, which come with it; the demo in 64-bit JVMs is
# .ci/demo64-check.sh.
set(JDK_AMD64 "/usr/lib/jvm/java-17-openjdk-amd64" CACHE PATH
  "the amd64 JDK whose JNI headers the 64-bit bridge is built with")
if(NOT EXISTS "${JDK_AMD64}/include/jni.h")
  message(FATAL_ERROR "no jni.h under ${JDK_AMD64}: install openjdk-17-jdk-headless")
endif()
set(JNI_INCLUDES_AMD64 "${JDK_AMD64}/include" "${JDK_AMD64}/include/linux")
set(JDK_I386 "/usr/lib/jvm/java-17-openjdk-i386" CACHE PATH
  "the i386 JDK whose JNI headers the stand-in's Java control is built with")
if(NOT EXISTS "${JDK_I386}/include/jni.h")
  message(FATAL_ERROR "no jni.h under ${JDK_I386}: install openjdk-17-jdk-headless:i386")
endif()
set(JNI_INCLUDES "${JDK_I386}/include" "${JDK_I386}/include/linux")

# The 32-bit side's options are the directory's, as in the i386 build (transport.cmake takes
# them, with -m64 for -m32, for its x86_64 side); the 64-bit targets set their own.
add_compile_options(-m32 -Wall -Wextra -Werror -fvisibility=hidden)
add_link_options(-m32)
get_directory_property(options_i386 COMPILE_OPTIONS)
set(options_x86_64 ${options_i386})
list(REMOVE_ITEM options_x86_64 -m32)
list(PREPEND options_x86_64 -m64)

set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")
enable_testing()
find_program(READELF NAMES readelf)
if(NOT READELF)
  message(FATAL_ERROR "no readelf: install binutils")
endif()

include("${CMAKE_SOURCE_DIR}/src/remote/transport.cmake")

# A sanitizer build, in a build folder of its own (.ci/asan.sh): every piece of both processes
# under AddressSanitizer and UndefinedBehaviorSanitizer, each process with its own runtime (the
# surrogate links the i386 one; the 64-bit JVM gets the amd64 one preloaded, which the bridge
# keeps out of the surrogate's environment).
option(QUV_SANITIZE "build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# Runtimes linked in and kept out of the export tables, as in the i386 build; its sanitizer
# build keeps them dynamic, as there.
if(QUV_SANITIZE)
  set(SELF_CONTAINED "")
else()
  set(SELF_CONTAINED -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL)
endif()

# ---- the 32-bit process ----

# The stand-in, under a name of its own: beside it lies the 64-bit libquvwapi.so.
file(GLOB STANDIN_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/standin/*.cpp")
include("${CMAKE_SOURCE_DIR}/standin/archive/archive.cmake")
list(APPEND STANDIN_SOURCES ${ARCHIVE_SOURCES})
# The control of the stand-in from the 64-bit process, in both: its encoding, and each side's end.
set(CONTROL_WIRE standin/remote/control_wire.cpp)
add_library(quvwapi_i386 SHARED
  ${STANDIN_SOURCES} ${CONTROL_WIRE} standin/remote/control_serve.cpp)
set_target_properties(quvwapi_i386 PROPERTIES OUTPUT_NAME quvwapi-i386)
target_include_directories(quvwapi_i386 PRIVATE include src standin ${JNI_INCLUDES})
target_link_libraries(quvwapi_i386 PRIVATE pthread ${ARCHIVE_LIBS})
target_link_options(quvwapi_i386 PRIVATE -Wl,--no-undefined ${SELF_CONTAINED})

add_executable(quvwapi-surrogate ${SURROGATE_SOURCES})
target_include_directories(quvwapi-surrogate PRIVATE include src)
target_link_libraries(quvwapi-surrogate PRIVATE remote_transport_i386 ${CMAKE_DL_LIBS})
target_link_options(quvwapi-surrogate PRIVATE ${SELF_CONTAINED})
set_target_properties(quvwapi-surrogate PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/lib")

# ---- the 64-bit process ----

set(TEST_LIBRARY_SOURCES
  standin/heap.cpp standin/quarantine.cpp standin/control_jni.cpp
  standin/remote/journal_remote.cpp ${CONTROL_WIRE})
add_library(quvwapi SHARED ${TEST_LIBRARY_SOURCES})
set_target_properties(quvwapi PROPERTIES COMPILE_OPTIONS "${options_x86_64}" LINK_OPTIONS -m64)
target_include_directories(quvwapi PRIVATE include src standin ${JNI_INCLUDES_AMD64})
target_compile_definitions(quvwapi PRIVATE QUV_REMOTE_API)
target_link_libraries(quvwapi PRIVATE pthread)
target_link_options(quvwapi PRIVATE -Wl,--no-undefined ${SELF_CONTAINED})

add_library(quvwjapi SHARED ${BRIDGE_SOURCES} ${PROXY_SOURCES})
set_target_properties(quvwjapi PROPERTIES
  COMPILE_OPTIONS "${options_x86_64}"
  LINK_OPTIONS -m64
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN")
target_include_directories(quvwjapi PRIVATE include src ${JNI_INCLUDES_AMD64})
target_compile_definitions(quvwjapi PRIVATE
  QUV_REMOTE_API QUVWJAPI_VERSION="${QUVWJAPI_VERSION}")
target_link_libraries(quvwjapi PRIVATE quvwapi remote_transport_x86_64 ${CMAKE_DL_LIBS})
target_link_options(quvwjapi PRIVATE
  -Wl,--enable-new-dtags -Wl,--no-undefined ${SELF_CONTAINED})
# The bridge is started with the surrogate beside it, and the stand-in beside that.
add_dependencies(quvwjapi quvwapi-surrogate quvwapi_i386)

# ---- checks ----

# The proxy without a JVM, through a surrogate of its own, against the stand-in's sample archive.
# The test kit's record table as this build sees the header is checked with it, at compile time.
add_executable(proxy_test
  src/remote/tests/proxy_test.cpp ${PROXY_SOURCES}
  src/tests/fake_jni.cpp standin/tests/remote_records_check.cpp)
set_target_properties(proxy_test PROPERTIES COMPILE_OPTIONS "${options_x86_64}" LINK_OPTIONS -m64)
target_include_directories(proxy_test PRIVATE include src ${JNI_INCLUDES_AMD64})
target_compile_definitions(proxy_test PRIVATE QUV_REMOTE_API)
target_link_libraries(proxy_test PRIVATE quvwapi remote_transport_x86_64 ${CMAKE_DL_LIBS})
add_dependencies(proxy_test quvwapi-surrogate quvwapi_i386)
add_test(NAME proxy COMMAND proxy_test $<TARGET_FILE:quvwapi-surrogate> "${CMAKE_BINARY_DIR}")
# The same with every call on one surrogate thread (-Dcom.torvane.quv.surrogate.threads=1).
add_test(NAME proxy_one_thread
  COMMAND proxy_test $<TARGET_FILE:quvwapi-surrogate> "${CMAKE_BINARY_DIR}" --threads=1)

# The test library's journal over the stand-in in a surrogate, with the proxy in between: its
# sources built in, to reach the journal's interface.
add_executable(test_library_test
  standin/remote/tests/test_library_test.cpp ${TEST_LIBRARY_SOURCES}
  ${PROXY_SOURCES} src/tests/fake_jni.cpp)
set_target_properties(test_library_test PROPERTIES
  COMPILE_OPTIONS "${options_x86_64}" LINK_OPTIONS -m64)
target_include_directories(test_library_test PRIVATE include src standin ${JNI_INCLUDES_AMD64})
target_compile_definitions(test_library_test PRIVATE QUV_REMOTE_API)
target_link_libraries(test_library_test PRIVATE remote_transport_x86_64 pthread ${CMAKE_DL_LIBS})
add_dependencies(test_library_test quvwapi-surrogate quvwapi_i386)
add_test(NAME test_library COMMAND test_library_test $<TARGET_FILE:quvwapi-surrogate>)

if(QUV_SANITIZE)
  set(SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all)
  foreach(target quvwapi_i386 quvwapi-surrogate quvwapi quvwjapi proxy_test test_library_test)
    target_compile_options(${target} PRIVATE ${SANITIZE} -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE ${SANITIZE})
  endforeach()
  # Both heaps mark their guard bytes and the blocks they hold freed as off limits.
  target_compile_definitions(quvwapi_i386 PRIVATE STANDIN_ASAN_POISON)
  target_compile_definitions(quvwapi PRIVATE STANDIN_ASAN_POISON)
  set_tests_properties(proxy proxy_one_thread test_library PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  # The runtimes are the sanitizers' own: no check of what the files need.
  return()
endif()

set(LIBC6_I386 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 ld-linux.so.2)
set(LIBC6_X86_64 libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 ld-linux-x86-64.so.2)
foreach(check "quvwapi_i386;${LIBC6_I386}" "quvwapi-surrogate;${LIBC6_I386}"
              "quvwapi;${LIBC6_X86_64}" "quvwjapi;${LIBC6_X86_64};libquvwapi.so")
  list(POP_FRONT check target)
  string(REPLACE ";" "," allowed "${check}")
  add_test(NAME self_contained_${target}
    COMMAND "${CMAKE_COMMAND}" -DREADELF=${READELF} -DLIBRARY=$<TARGET_FILE:${target}>
            -DALLOWED=${allowed} -P "${CMAKE_SOURCE_DIR}/cmake/self_contained_check.cmake")
endforeach()
