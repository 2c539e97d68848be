# The shipped binaries carry no debug information (the statically linked
# runtime's DWARF names the build machine's paths); it goes to NAME.debug
# beside the binary, which the binary names in its .gnu_debuglink section
# with the file's CRC, so that a debugger finds and checks it.
#   zel_split_debug_info(target)
function(zel_split_debug_info target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
            $<TARGET_FILE_NAME:${target}>
    WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
    VERBATIM)
  # Installed apart from the binaries, in a component of its own.
  install(FILES $<TARGET_FILE:${target}>.debug DESTINATION lib/debug/bin COMPONENT debug)
endfunction()
