# The Debian package: `cpack -G DEB` in the build folder packs everything that
# `cmake --install` places, below /usr.
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR Olvenhale)
set(CPACK_PACKAGE_CONTACT "Olvenhale <tarnwick@olvenhale.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch picture converter for BMP, JPEG and GIF")
set(CPACK_PACKAGE_DESCRIPTION
    "Tarnwick converts BMP, JPEG and GIF pictures to JPEG or GIF in batches. A
window with a folder browser, an always-on-top preview and a full-size viewer,
and the command-line front tarnwick-convert, run the same conversion; results
go to the subfolder converted beside the originals.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.olvenhale.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries load, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Desktop integration the package's files take part in, where it is installed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")

include(CPack)
