# `cpack -G DEB` in a build directory makes asciiconv_VERSION_ARCH.deb of
# what `cmake --install` installs, under /usr.
set(ASCIICONV_MAINTAINER "asciiconv maintainers <maintainers@asciiconv.invalid>" CACHE STRING
    "The Debian package's maintainer, as \"Name <address>\"")

set(CPACK_PACKAGE_NAME asciiconv)
set(CPACK_PACKAGE_VENDOR asciiconv)
set(CPACK_PACKAGE_CONTACT "${ASCIICONV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn any file into a plain ASCII file and back")
set(CPACK_PACKAGE_DESCRIPTION [[asciiconv carries a binary file through channels that take only text.
asciiconv-batch converts from scripts and pipes; its files end with a line
of the size and an XXH3 checksum, so that they come back exactly or are
reported damaged. asciiconv asks for the files one key at a time.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Programs linked statically need no shared library at all, not even the C
# library's; otherwise dpkg-shlibdeps (from dpkg-dev) reads what they need.
if(ASCIICONV_LINKED_AS STREQUAL "STATIC")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
