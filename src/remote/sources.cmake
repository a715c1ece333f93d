# The sources of the 64-bit bridge's pieces, for every build that makes them (src/remote/
# transport.cmake and cmake/amd64.cmake on Linux, win32/ on Windows): the transport, which both
# processes take, the surrogate's own, and the bridge's side of the calls.
set(TRANSPORT_SOURCES
  src/remote/channel.cpp src/remote/doorbell.cpp src/remote/os_handle.cpp src/remote/segments.cpp
  src/remote/surrogate_link.cpp src/remote/surrogate_side.cpp)
if(WIN32)
  list(APPEND TRANSPORT_SOURCES
    src/remote/channel_memory_win32.cpp src/remote/spawn_win32.cpp
    src/remote/surrogate_link_win32.cpp src/remote/surrogate_side_win32.cpp)
else()
  list(APPEND TRANSPORT_SOURCES
    src/remote/channel_memory_posix.cpp src/remote/control.cpp src/remote/spawn.cpp
    src/remote/surrogate_link_posix.cpp src/remote/surrogate_side_posix.cpp)
endif()
set(SURROGATE_SOURCES
  src/remote/surrogate_main.cpp src/remote/api_library.cpp src/remote/service.cpp
  src/remote/marshal.cpp)
set(PROXY_SOURCES src/remote/proxy.cpp src/remote/marshal.cpp src/remote/shared_buffers.cpp)
