# Run by CPack on the staged package tree, after its files were stripped: removes the compilers'
# .comment sections (the toolchain's version strings) from the program and its shared objects.
find_program(VANTLE_OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE vantle_binaries LIST_DIRECTORIES false
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*.so" "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(binary IN LISTS vantle_binaries)
    if(NOT IS_SYMLINK "${binary}")
        execute_process(COMMAND ${VANTLE_OBJCOPY} --remove-section=.comment "${binary}"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
