# The Debian package, built with CPack from an installed tree (cmake/VantleInstall.cmake):
#   cpack --config <build>/CPackConfig.cmake      (or: cmake --build <build> --target package)
# gives vantle_<version>_<arch>.deb. Library dependencies come from dpkg-shlibdeps; the pieces a
# user needs at run time that no library link shows are listed by hand: OpenSSL's libcrypto (loaded
# on first use), the GStreamer plugins that
# play the service's streams (playbin; HTTP and MP3), a font with Chinese glyphs (titles are mostly
# Chinese), Qt's SVG icon engine (the icon and artwork are SVG) and a D-Bus daemon (MPRIS, notices,
# the idle inhibitor). Included last, so that every target a package may hold exists.

# The share server (server/share installs the program as component "share"): its own package,
# with its systemd unit and configuration as examples for the administrator.
if(TARGET vantle-share-server)
    install(FILES ${PROJECT_SOURCE_DIR}/server/share/vantle-share-server.service
        ${PROJECT_SOURCE_DIR}/server/share/share-server.example.json
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vantle-share-server/examples COMPONENT share)
    install(FILES ${vantle_share_dir}/doc/copyright ${vantle_share_dir}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vantle-share-server COMPONENT share)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vantle")
set(CPACK_PACKAGE_VENDOR "The Vantle developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Each package's description: its summary line, then the long text wrapped for dpkg (each "\n"
# starts a line). CPACK_PACKAGE_DESCRIPTION_SUMMARY stays unset: CPack would put it in front of every
# package's description, the share server's too.
set(CPACK_PACKAGE_DESCRIPTION
    "Douban FM personal radio in the system tray\n"
    "Vantle plays the Douban FM personal radio service from the system tray.\n"
    "A small panel drops down from its icon with the cover, song, account,\n"
    "channel menu, play, skip, like and ban, bit rate and volume. It reports\n"
    "every song end, skip, like and ban to the service, keeps a local play\n"
    "record with its history, opens vantle:// links, shows desktop notices,\n"
    "and answers media keys through MPRIS.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "${VANTLE_PROJECT_URL}")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VantlePackageStrip.cmake)
set(CPACK_THREADS 0)

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_NAME "vantle")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VANTLE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VANTLE_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcrypto is loaded when a share is first sealed (src/service/VTCryptoLibrary), so no link shows
# it: its package is named here, as the build host's dpkg knows it.
set(vantle_crypto_package "libssl3")
get_filename_component(vantle_crypto_file "${OPENSSL_CRYPTO_LIBRARY}" REALPATH)
execute_process(COMMAND dpkg-query -S "${vantle_crypto_file}" OUTPUT_VARIABLE vantle_crypto_owner
    ERROR_QUIET RESULT_VARIABLE vantle_crypto_status)
if(vantle_crypto_status EQUAL 0 AND vantle_crypto_owner MATCHES "^([a-z0-9.+-]+)(:[a-z0-9-]+)?: ")
    set(vantle_crypto_package "${CMAKE_MATCH_1}")
endif()
# So is libsecret, loaded when the key of the cookie file is first needed
# (src/platform/secret/VTSecretLibrary).
set(vantle_secret_package "libsecret-1-0")
if(VANTLE_SECRET_LIBRARY)
    get_filename_component(vantle_secret_file "${VANTLE_SECRET_LIBRARY}" REALPATH)
    execute_process(COMMAND dpkg-query -S "${vantle_secret_file}" OUTPUT_VARIABLE vantle_secret_owner
        ERROR_QUIET RESULT_VARIABLE vantle_secret_status)
    if(vantle_secret_status EQUAL 0 AND vantle_secret_owner MATCHES "^([a-z0-9.+-]+)(:[a-z0-9-]+)?: ")
        set(vantle_secret_package "${CMAKE_MATCH_1}")
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, libqt6svg6, ${vantle_crypto_package}, ${vantle_secret_package}, fonts-wqy-microhei | fonts-noto-cjk, dbus")
# AAC streams decode through libav; xdg-open opens web pages and share forms.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gstreamer1.0-libav, xdg-utils, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# One package per component: "vantle" the program; the share server, when built, its own package.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vantle)
set(CPACK_DEBIAN_VANTLE_PACKAGE_NAME "vantle")
set(CPACK_DEBIAN_VANTLE_FILE_NAME "DEB-DEFAULT")
if(TARGET vantle-share-server)
    list(APPEND CPACK_COMPONENTS_ALL share)
    set(CPACK_DEBIAN_SHARE_PACKAGE_NAME "vantle-share-server")
    set(CPACK_DEBIAN_SHARE_FILE_NAME "DEB-DEFAULT")
    set(CPACK_DEBIAN_SHARE_PACKAGE_SECTION "net")
    set(CPACK_DEBIAN_SHARE_PACKAGE_DEPENDS "")
    set(CPACK_DEBIAN_SHARE_PACKAGE_RECOMMENDS "")
    string(CONCAT CPACK_DEBIAN_SHARE_DESCRIPTION "Share link server for Vantle\n"
        "Turns a song shared from Vantle into a short link and serves its page. An\n"
        "example systemd unit is in /usr/share/doc/vantle-share-server/examples.")
endif()
set(CPACK_DEBIAN_VANTLE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

include(CPack)
