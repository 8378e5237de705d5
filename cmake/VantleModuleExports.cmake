# Writes the dynamic list of the executable: every symbol the desktop module leaves undefined, so
# the executable exports what the module uses of the core and nothing else (a short table keeps
# every library's symbol lookups at start as fast as without the module).
#   cmake -DNM=<nm> -DMODULE=<vantle-desktop.so> -DOUTPUT=<list> -P VantleModuleExports.cmake
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${MODULE}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} cannot read ${MODULE}")
endif()
string(REGEX REPLACE "\n$" "" symbols "${symbols}")
string(REPLACE "\n" ";" symbols "${symbols}")
set(list "{\n")
foreach(entry IN LISTS symbols)
    string(REGEX REPLACE "[ @].*" "" name "${entry}")
    if(name)
        string(APPEND list "  \"${name}\";\n")
    endif()
endforeach()
string(APPEND list "};\n")
# Unchanged contents keep the file's time, so the executable is not linked again for nothing.
file(WRITE ${OUTPUT}.new "${list}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUTPUT}.new ${OUTPUT})
file(REMOVE ${OUTPUT}.new)
