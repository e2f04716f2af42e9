# The Debian packages: `cpack -G DEB` in the build folder packs everything that
# `cmake --install` places, below /usr, into two packages: tarnwick-convert (the
# command line, no Qt) and tarnwick (the window), which depends on it. Each
# install() line lands in the package of its folder's default component (set in
# the top-level CMakeLists.txt).
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR Olvenhale)
set(CPACK_PACKAGE_CONTACT "Olvenhale <tarnwick@olvenhale.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.olvenhale.example/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build folder.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tarnwick-convert tarnwick)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries load, with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_TARNWICK-CONVERT_PACKAGE_NAME tarnwick-convert)
set(CPACK_DEBIAN_TARNWICK-CONVERT_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_COMPONENT_TARNWICK-CONVERT_DESCRIPTION
    "batch picture converter for BMP, JPEG and GIF (command line)
tarnwick-convert converts BMP, JPEG and GIF pictures to JPEG or GIF in
batches, on every processor. Results go to the subfolder converted beside the
originals and appear only when complete; folders can be walked recursively.
.
This package holds the command-line program alone; it needs no window system.")

set(CPACK_DEBIAN_TARNWICK_PACKAGE_NAME tarnwick)
# The window runs the same conversion; the command line comes with it.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_DEPENDS "tarnwick-convert (= ${PROJECT_VERSION})")
# Desktop integration the package's files take part in, where it is installed.
set(CPACK_DEBIAN_TARNWICK_PACKAGE_RECOMMENDS "desktop-file-utils, hicolor-icon-theme")
set(CPACK_COMPONENT_TARNWICK_DESCRIPTION
    "batch picture converter for BMP, JPEG and GIF (window)
Tarnwick converts BMP, JPEG and GIF pictures to JPEG or GIF in batches. A
window with a folder browser, an always-on-top preview and a full-size viewer
runs the conversion; results go to the subfolder converted beside the
originals.")

include(CPack)
