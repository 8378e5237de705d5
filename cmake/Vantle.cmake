# Build helpers shared by every folder.
#
# Each subsystem folder compiles into OBJECT libraries: vt_<folder> for the core (Qt Core/Network,
# no widgets), vtp_<folder> for platform backends, vtg_<folder> for widgets. The archives
# vantle_core, vantle_platform and vantle_gui are assembled from them in src/CMakeLists.txt.
# Tests link the object libraries they need directly, so a test builds only what it uses.

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network Concurrent DBus Gui Widgets Svg Test LinguistTools)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(GST REQUIRED IMPORTED_TARGET gstreamer-1.0 gstreamer-base-1.0 gstreamer-audio-1.0 gstreamer-app-1.0)
pkg_check_modules(XCB IMPORTED_TARGET xcb xcb-keysyms x11)

add_library(vantle_common INTERFACE)
target_include_directories(vantle_common INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/src)
target_compile_options(vantle_common INTERFACE -Wall -Wextra -Werror -Wno-error=deprecated-declarations)
target_compile_definitions(vantle_common INTERFACE
    QT_NO_KEYWORDS VANTLE_VERSION="${PROJECT_VERSION}")
# Qt Gui is linked for QImage only (covers, icons); the core links no widgets.
target_link_libraries(vantle_common INTERFACE Qt6::Core Qt6::Network Qt6::Concurrent Qt6::Gui nlohmann_json::nlohmann_json)
if(VANTLE_SANITIZE)
    target_compile_options(vantle_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(vantle_common INTERFACE -fsanitize=address,undefined)
endif()

define_property(GLOBAL PROPERTY VT_CORE_LIBS BRIEF_DOCS "core object libraries" FULL_DOCS "core object libraries")
define_property(GLOBAL PROPERTY VT_PLATFORM_LIBS BRIEF_DOCS "platform object libraries" FULL_DOCS "platform object libraries")
define_property(GLOBAL PROPERTY VT_GUI_LIBS BRIEF_DOCS "gui object libraries" FULL_DOCS "gui object libraries")

# vt_core_library(NAME src... [LIBS extra link libraries])
function(vt_core_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_library(${name} OBJECT ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PUBLIC vantle_common ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VT_CORE_LIBS ${name})
endfunction()

function(vt_platform_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_library(${name} OBJECT ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PUBLIC vantle_common ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VT_PLATFORM_LIBS ${name})
endfunction()

function(vt_gui_library name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    add_library(${name} OBJECT ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PUBLIC vantle_common Qt6::Gui Qt6::Widgets Qt6::Svg ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY VT_GUI_LIBS ${name})
endfunction()

# vt_add_test(NAME name SOURCES a.cpp... LIBS vt_app vt_service ... [LABELS core ...] [ENV K=V ...]
#             [WRAPPER dbus|x11|dbus-x11] [TIMEOUT s])
# Every test runs with HOME and XDG_* pointed at a fresh temporary folder (VTTestHome does it
# in-process; the wrapper sets them for child processes too).
function(vt_add_test)
    cmake_parse_arguments(ARG "" "NAME;WRAPPER;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    if(VANTLE_CORE_ONLY AND NOT "core" IN_LIST ARG_LABELS)
        return()
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    # Every test gets the shell core (settings, log, data folder) and the fixtures.
    set(libs ${ARG_LIBS})
    list(REMOVE_ITEM libs vt_app)
    target_link_libraries(${ARG_NAME} PRIVATE vt_support vt_app ${libs} Qt6::Test)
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
