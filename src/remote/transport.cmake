# The transport between the 64-bit bridge and its 32-bit surrogate (src/remote/): channels,
# the start of the surrogate and the control socket, the shared segments. Built twice from the
# same sources: for x86_64, the bridge's side, and for i386, the surrogate's. Included from
# CMakeLists.txt, after the targets of the i386 build, whose compile options it takes with -m64
# for -m32.
include("${CMAKE_CURRENT_LIST_DIR}/sources.cmake")

get_directory_property(transport_options_i386 COMPILE_OPTIONS)
set(transport_options_x86_64 ${transport_options_i386})
list(REMOVE_ITEM transport_options_x86_64 -m32)
list(PREPEND transport_options_x86_64 -m64)

add_library(remote_transport_i386 STATIC ${TRANSPORT_SOURCES})
target_include_directories(remote_transport_i386 PUBLIC src)
target_link_libraries(remote_transport_i386 PUBLIC pthread)

add_library(remote_transport_x86_64 STATIC ${TRANSPORT_SOURCES})
set_target_properties(remote_transport_x86_64 PROPERTIES COMPILE_OPTIONS "${transport_options_x86_64}")
target_include_directories(remote_transport_x86_64 PUBLIC src)
target_link_libraries(remote_transport_x86_64 PUBLIC pthread)

# The tests: an i386 child that stands in for the surrogate, answering a small service over the
# channels, and the x86_64 driver that starts it as the bridge will start the surrogate.
add_executable(transport_test_child src/remote/tests/transport_test_child.cpp)
target_link_libraries(transport_test_child PRIVATE remote_transport_i386)

add_executable(transport_test src/remote/tests/transport_test.cpp)
set_target_properties(transport_test PROPERTIES
  COMPILE_OPTIONS "${transport_options_x86_64}"
  LINK_OPTIONS -m64)
target_link_libraries(transport_test PRIVATE remote_transport_x86_64)
add_dependencies(transport_test transport_test_child)
add_test(NAME transport COMMAND transport_test $<TARGET_FILE:transport_test_child>)
set_tests_properties(transport PROPERTIES TIMEOUT 300)

# The shared segments in one 32-bit process: the bridge's pool over a table that stands for the
# surrogate's.
add_executable(segments_test src/remote/tests/segments_test.cpp)
target_link_libraries(segments_test PRIVATE remote_transport_i386)
add_test(NAME segments COMMAND segments_test)

if(QUV_SANITIZE)
  # Both sides under the sanitizers, each with its own runtime: -m64 links the 64-bit one.
  set(transport_sanitize -fsanitize=address,undefined -fno-sanitize-recover=all)
  foreach(target remote_transport_i386 remote_transport_x86_64 transport_test_child transport_test
                 segments_test)
    target_compile_options(${target} PRIVATE ${transport_sanitize} -fno-omit-frame-pointer)
  endforeach()
  foreach(target transport_test_child transport_test segments_test)
    target_link_options(${target} PRIVATE ${transport_sanitize})
  endforeach()
  # The child's environment check preloads a library into it, ahead of its runtime.
  set_tests_properties(transport PROPERTIES ENVIRONMENT
    "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0;UBSAN_OPTIONS=print_stacktrace=1")
else()
  # The surrogate runs on machines without a 32-bit libstdc++: the i386 side links its C++
  # runtime in, as the surrogate will, and needs nothing but the 32-bit C library.
  target_link_options(transport_test_child PRIVATE -static-libstdc++ -static-libgcc)
  add_test(NAME self_contained_transport_test_child
    COMMAND "${CMAKE_COMMAND}" -DREADELF=${READELF} -DLIBRARY=$<TARGET_FILE:transport_test_child>
            "-DALLOWED=libc.so.6,libm.so.6,libpthread.so.0,ld-linux.so.2"
            -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/self_contained_check.cmake")
endif()
