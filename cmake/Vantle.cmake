# Build helpers shared by every folder.
#
# Each folder of src/ is one object library (vt_<folder>, vt_platform_<backend>) that links the
# folders it uses: those edges are the layer map (src/CMakeLists.txt; tools/check-layers.sh reads
# them from CMake's graph). The objects go into the three products of src/CMakeLists.txt.
# vantle_common carries the compile options and the Qt modules every library uses. A test links
# libvantle (and the widget objects it tests) and gets the rest.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Concurrent DBus Gui Widgets Svg Test LinguistTools)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-base-1.0 gstreamer-audio-1.0 gstreamer-app-1.0 gio-2.0)
pkg_check_modules(XCB IMPORTED_TARGET xcb xcb-keysyms x11)

# Every object may go into a shared library or a plugin; only what is marked VANTLE_EXPORT
# (base/VTExport.h) leaves libvantle.so.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)

add_library(vantle_common INTERFACE)
target_include_directories(vantle_common INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
target_compile_options(vantle_common INTERFACE -Wall -Wextra)
if(VANTLE_WERROR)
    target_compile_options(vantle_common INTERFACE -Werror -Wno-error=deprecated-declarations)
endif()
target_compile_definitions(vantle_common INTERFACE
    QT_NO_KEYWORDS VANTLE_VERSION="${PROJECT_VERSION}")
# The core links no Qt Gui: pictures go through it encoded (VTImageData) and are decoded by the
# widgets and the notification backend's image plugin.
target_link_libraries(vantle_common INTERFACE Qt6::Core Qt6::Network Qt6::Concurrent nlohmann_json::nlohmann_json)
if(VANTLE_SANITIZE)
    target_compile_options(vantle_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(vantle_common INTERFACE -fsanitize=address,undefined)
endif()
if(VANTLE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VANTLE_FUZZ needs clang (libFuzzer)")
    endif()
    target_compile_options(vantle_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
    target_link_options(vantle_common INTERFACE -fsanitize=address,undefined)
endif()
if(VANTLE_TSAN)
    if(VANTLE_SANITIZE)
        message(FATAL_ERROR "VANTLE_TSAN and VANTLE_SANITIZE cannot be combined")
    endif()
    target_compile_options(vantle_common INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vantle_common INTERFACE -fsanitize=thread)
endif()

# vt_add_test(NAME name SOURCES a.cpp... LIBS vt_<library> ... [LABELS core ...] [ENV K=V ...]
#             [WRAPPER dbus|x11|dbus-x11] [TIMEOUT s])
# A folder may set VANTLE_FOLDER_TEST_LABELS for the labels every test below it carries.
# Every test runs with HOME and XDG_* pointed at a fresh temporary folder (VTTestHome does it
# in-process; the wrapper sets them for child processes too).
function(vt_add_test)
    cmake_parse_arguments(ARG "" "NAME;WRAPPER;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    list(APPEND ARG_LABELS ${VANTLE_FOLDER_TEST_LABELS})
    if(VANTLE_CORE_ONLY AND NOT "core" IN_LIST ARG_LABELS)
        return()
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    # Every test gets the fixtures of tests/support (which link vt_base).
    target_link_libraries(${ARG_NAME} PRIVATE vt_support ${ARG_LIBS} Qt6::Test)
    set(cmd $<TARGET_FILE:${ARG_NAME}>)
    if(ARG_WRAPPER)
        set(cmd ${PROJECT_SOURCE_DIR}/tests/support/run-with-${ARG_WRAPPER}.sh ${cmd})
    endif()
    add_test(NAME ${ARG_NAME} COMMAND ${cmd})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(env "QT_QPA_PLATFORM=offscreen" "VANTLE_AUDIO_SINK=fakesink sync=true" "VANTLE_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
        "VANTLE_BINARY_DIR=${PROJECT_BINARY_DIR}" ${ARG_ENV})
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}" ENVIRONMENT "${env}")
endfunction()

# The program's private library folder (libvantle.so and the two plugins), below the installation
# prefix: lib/<multiarch>/vantle where the platform has a multiarch triplet, as Debian lays it out.
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(VANTLE_PRIVATE_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/vantle")
else()
    set(VANTLE_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/vantle")
endif()
# The folder relative to the program's (the executable's run path, and where the program looks for
# its plugins). A build folder has the same layout: the executable in src/app, the library and the
# plugins in VANTLE_BUILD_PRIVATE_LIBDIR.
file(RELATIVE_PATH VANTLE_BINDIR_TO_PRIVATE_LIBDIR ${CMAKE_INSTALL_FULL_BINDIR}
    ${CMAKE_INSTALL_PREFIX}/${VANTLE_PRIVATE_LIBDIR})
cmake_path(SET VANTLE_BUILD_PRIVATE_LIBDIR NORMALIZE
    "${PROJECT_BINARY_DIR}/src/app/${VANTLE_BINDIR_TO_PRIVATE_LIBDIR}")

# vt_add_plugin(name SOURCES... OBJECTS vt_<library>...): a Qt plugin of the program
# (name.so in the private library folder) made of its own sources and the objects of the given
# libraries, linking libvantle.so for the rest. Bound at load time (-z now) like the program.
function(vt_add_plugin name)
    cmake_parse_arguments(ARG "" "" "SOURCES;OBJECTS" ${ARGN})
    add_library(${name} MODULE ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_OBJECTS} libvantle)
    target_link_options(${name} PRIVATE "LINKER:-z,now" "LINKER:--as-needed")
    set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY ${VANTLE_BUILD_PRIVATE_LIBDIR})
endfunction()
