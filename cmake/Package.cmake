# The Debian package of trackcli, made by `cpack -G DEB` from the release
# build (scripts/package does it): what `cmake --install` puts under /usr,
# laid out as Debian wants it by cmake/DebianLayout.cmake.
if(WIN32)
  return()
endif()

set(TRACKKIT_DEB_MAINTAINER "trackkit maintainers <maintainers@users.noreply.c-seed-b027e382.example>"
    CACHE STRING "The Maintainer field of the Debian package and its changelog")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trackkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exports and imports the music streams of BGMLink.g1l")
set(CPACK_PACKAGE_DESCRIPTION
    "trackcli takes the audio streams out of a game's music container file,
BGMLink.g1l, and puts replacements back in place, safe against a kill or a
power cut (a journal undoes a patch cut off). The streams are moved as
opaque bytes; no audio is decoded. Scripts drive it through --json.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Native package: no Debian revision in the version or the file name.
set(CPACK_DEBIAN_FILE_NAME trackkit_${PROJECT_VERSION}_amd64.deb)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TRACKKIT_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies are what dpkg-shlibdeps reads from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# xz has no time stamp in its header, unlike gzip.
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianLayout.cmake)
# Read by DebianLayout.cmake.
set(CPACK_TRACKKIT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_TRACKKIT_STRIP ${CMAKE_STRIP})
include(CPack)
