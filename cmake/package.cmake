# The Debian package: `cpack -G DEB` in a build folder (scripts/package makes one for /usr).
# It holds the tool, the host library with its headers and development files, the module
# folder, the Python package and the manual page; dpkg-shlibdeps works out Depends from the
# shared libraries and programs inside.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME signpost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "signpost maintainers <signpost@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "which proxy for this URL? PAC scripts, WPAD and a resolver library")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "signpost runs a network's proxy auto-config (PAC) script to answer which proxy a URL\n"
    "should use. It finds the script itself (a configured URL, the desktop's proxy settings,\n"
    "or Web Proxy Auto-Discovery over DHCP and DNS) and keeps a copy per network. This\n"
    "package has the signpost tool, libsignpost-host with its C and C++ interfaces, and the\n"
    "signpost Python module.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl and GIO are loaded when first needed rather than linked, so shlibdeps cannot see
# them; the package names them itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= ${LIBCURL_VERSION})")
if(GIO_FOUND)
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libglib2.0-0 (>= ${GIO_VERSION})")
endif()
# The tool needs the package's own host library; shlibdeps finds it here, not in the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/lib ${CMAKE_BINARY_DIR}/module)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
include(CPack)
