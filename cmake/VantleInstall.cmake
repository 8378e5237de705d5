# Install rules: what `cmake --install` puts under CMAKE_INSTALL_PREFIX, laid out as a Linux
# desktop looks for it (GNUInstallDirs):
#
#   bin/vantle                                             the program (main() alone)
#   lib/<multiarch>/vantle/libvantle.so                    everything it runs headless
#   lib/<multiarch>/vantle/vantle-desktop.so               its widgets, a plugin loaded with a display
#   lib/<multiarch>/vantle/vantle-image.so                 the cover decoder of its notifications
#   share/applications/vantle.desktop                      menu entry, vantle:// and record handler
#   share/metainfo/io.github.vantle.Vantle.metainfo.xml    AppStream metadata
#   share/icons/hicolor/scalable/apps/vantle.svg           the icon, and PNG renderings of it at
#   share/icons/hicolor/<N>x<N>/apps/vantle.png              16, 22, 24, 32, 48, 64, 128, 256
#   share/mime/packages/*.xml                              the record file types (when present)
#   share/man/man1/vantle.1.gz                             the manual page
#   share/doc/vantle/copyright, changelog.gz               licence (machine-readable) and changes
#
# The translations are compiled into the program (resources/CMakeLists.txt): there are no .qm files
# to install. Included from the top CMakeLists.txt once src/ has made the vantle target, before the
# tests (the package test reads VANTLE_ICON_SVG).

include(GNUInstallDirs)

set(VANTLE_APP_ID "io.github.vantle.Vantle")
set(VANTLE_PROJECT_URL "${VANTLE_WEBSITE_BASE}" CACHE STRING
    "The project's home page (AppStream metadata, package Homepage, copyright Source)")
set(VANTLE_SCREENSHOT_URL "${VANTLE_PROJECT_URL}/screenshots/vantle.png" CACHE STRING
    "Where resources/screenshots/vantle.png is published (AppStream screenshot)")
# The date of PROJECT_VERSION: metainfo release, manual page and package changelog.
set(VANTLE_RELEASE_DATE "2026-12-21")
set(VANTLE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vantle")
set(VANTLE_ICON_SVG "${PROJECT_SOURCE_DIR}/resources/icons/vantle.svg" CACHE FILEPATH
    "The application icon (scalable); its PNG sizes are rendered from it")
set(VANTLE_ICON_SIZES 16 22 24 32 48 64 128 256)

# Directories the package creates are 0755 whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(vantle_share_dir "${PROJECT_BINARY_DIR}/install-files")

# The program itself, and in the private library folder it finds through its run path: its library
# and the two plugins (the desktop, and the decoder the notifications load when they first send a
# cover).
install(TARGETS vantle RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vantle)
install(TARGETS libvantle vantle-desktop vantle-image LIBRARY DESTINATION ${VANTLE_PRIVATE_LIBDIR}
    COMPONENT vantle)

# The desktop entry is the same file the program registers from a build folder; its Exec names the
# program without a path, and its MimeType line is the one list of types Vantle handles.
set(vantle_desktop_file "${PROJECT_SOURCE_DIR}/resources/vantle.desktop")
install(FILES ${vantle_desktop_file} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT vantle)
file(STRINGS ${vantle_desktop_file} vantle_mime_line REGEX "^MimeType=")
string(REGEX MATCHALL "[A-Za-z0-9.+_-]+/[A-Za-z0-9.+_-]+" vantle_mime_types "${vantle_mime_line}")
set(VANTLE_METAINFO_MEDIATYPES "")
foreach(type IN LISTS vantle_mime_types)
    string(APPEND VANTLE_METAINFO_MEDIATYPES "    <mediatype>${type}</mediatype>\n")
endforeach()

# The record file types, as shared-mime-info packages.
file(GLOB vantle_mime_packages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/mime/*.xml)
if(vantle_mime_packages)
    install(FILES ${vantle_mime_packages} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/mime/packages COMPONENT vantle)
endif()

# AppStream metadata.
configure_file(${PROJECT_SOURCE_DIR}/resources/metainfo/${VANTLE_APP_ID}.metainfo.xml.in
    ${vantle_share_dir}/metainfo/${VANTLE_APP_ID}.metainfo.xml @ONLY)
install(FILES ${vantle_share_dir}/metainfo/${VANTLE_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo COMPONENT vantle)

# The icon: the SVG as it is, and each PNG size rendered from it at build time.
if(EXISTS ${VANTLE_ICON_SVG})
    find_program(VANTLE_RSVG_CONVERT rsvg-convert)
    if(NOT VANTLE_RSVG_CONVERT)
        message(FATAL_ERROR "rsvg-convert was not found: it renders the application icon's PNG sizes "
            "from ${VANTLE_ICON_SVG}. Install it (Debian package librsvg2-bin) or set VANTLE_RSVG_CONVERT.")
    endif()
    set(vantle_icon_pngs)
    foreach(size IN LISTS VANTLE_ICON_SIZES)
        set(png ${vantle_share_dir}/icons/hicolor/${size}x${size}/apps/vantle.png)
        add_custom_command(OUTPUT ${png}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${vantle_share_dir}/icons/hicolor/${size}x${size}/apps
            COMMAND ${VANTLE_RSVG_CONVERT} --width ${size} --height ${size} --keep-aspect-ratio
                --output ${png} ${VANTLE_ICON_SVG}
            DEPENDS ${VANTLE_ICON_SVG}
            COMMENT "Rendering the ${size}x${size} application icon" VERBATIM)
        list(APPEND vantle_icon_pngs ${png})
        install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            COMPONENT vantle)
    endforeach()
    add_custom_target(vantle_icons ALL DEPENDS ${vantle_icon_pngs})
    install(FILES ${VANTLE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
        COMPONENT vantle)
else()
    # Not fatal, so a tree without its artwork still builds; the package test then skips the icon.
    message(WARNING "No application icon at ${VANTLE_ICON_SVG}: the icon is not installed.")
endif()

# The manual page, compressed as Debian expects (-n: no name or time stamp, reproducible).
configure_file(${PROJECT_SOURCE_DIR}/resources/man/vantle.1 ${vantle_share_dir}/man/vantle.1 @ONLY)
find_program(VANTLE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${vantle_share_dir}/man/vantle.1.gz
    COMMAND ${VANTLE_GZIP} -9nf --keep ${vantle_share_dir}/man/vantle.1
    DEPENDS ${vantle_share_dir}/man/vantle.1
    COMMENT "Compressing the manual page" VERBATIM)
add_custom_target(vantle_manual ALL DEPENDS ${vantle_share_dir}/man/vantle.1.gz)
install(FILES ${vantle_share_dir}/man/vantle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vantle)

# The licence in Debian's machine-readable copyright format, and the change log.
set(VANTLE_MAINTAINER "The Vantle developers <maintainers@vantle.example.org>" CACHE STRING
    "Package maintainer, name and e-mail address")
set(CPACK_PACKAGE_CONTACT "${VANTLE_MAINTAINER}")
# RFC 2822 date of the release, for the change log.
execute_process(COMMAND date -u -R -d "${VANTLE_RELEASE_DATE} 00:00:00"
    OUTPUT_VARIABLE VANTLE_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${PROJECT_SOURCE_DIR}/resources/packaging/copyright.in ${vantle_share_dir}/doc/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/packaging/changelog.in ${vantle_share_dir}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${vantle_share_dir}/doc/changelog.gz
    COMMAND ${VANTLE_GZIP} -9nf --keep ${vantle_share_dir}/doc/changelog
    DEPENDS ${vantle_share_dir}/doc/changelog
    COMMENT "Compressing the change log" VERBATIM)
add_custom_target(vantle_changelog ALL DEPENDS ${vantle_share_dir}/doc/changelog.gz)
install(FILES ${vantle_share_dir}/doc/copyright ${vantle_share_dir}/doc/changelog.gz
    DESTINATION ${VANTLE_INSTALL_DOCDIR} COMPONENT vantle)
