# strip_with_debug_link(TARGET): what ships is stripped; its debug information stays in the
# build, in <file>.debug beside it, which a debugger finds through the file's debug link. All of
# the COFF symbol table goes: what --strip-unneeded leaves names the build's folders. The checks
# read the stripped file, as it ships.
function(strip_with_debug_link target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "$<TARGET_FILE_NAME:${target}>" "$<TARGET_FILE_NAME:${target}>.debug"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all "--add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug" "$<TARGET_FILE_NAME:${target}>"
    WORKING_DIRECTORY "$<TARGET_FILE_DIR:${target}>" VERBATIM)
endfunction()
