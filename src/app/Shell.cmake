# The desktop shell: the application object, the start-up and exit sequences, links, media keys,
# global shortcuts, the tray icon; and the vantle executable, the one place where the core, the
# desktop backends and the widgets are wired together.
#
# The shell's classes form vts_shell, so tests can run the real wiring in-process; the executable
# adds only main.cpp. (The desktop backends of src/app/platform are added by src/app/CMakeLists.txt.)

add_library(vts_shell OBJECT
    ${CMAKE_CURRENT_SOURCE_DIR}/VTApp.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTAppDelegate.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTShortcutsHandler.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTMediaKeyTap.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTPanelStatePublisher.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTSchemeRegistration.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTTerminationWatcher.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTTrayIcon.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/VTMessageBoxPresenter.cpp
)
target_link_libraries(vts_shell PUBLIC vantle_common vantle_gui vantle_platform vantle_core
    Qt6::Widgets Qt6::DBus PkgConfig::XCB)

add_executable(vantle ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
# vt_resources directly: nothing references its resource registration, so from inside the
# vantle_core archive the linker would leave it out (and with it the default catalogue, the
# images and the translations).
target_link_libraries(vantle PRIVATE vts_shell vt_resources)
if(EXISTS ${PROJECT_SOURCE_DIR}/resources/vantle.desktop)
    qt_add_resources(vantle vantle_shell_resources PREFIX "/shell" BASE ${PROJECT_SOURCE_DIR}/resources
        FILES ${PROJECT_SOURCE_DIR}/resources/vantle.desktop)
endif()
