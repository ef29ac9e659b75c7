# Read by cpack before it builds a package: a Debian package names its maintainer.
if(CPACK_GENERATOR STREQUAL "DEB" AND "${CPACK_PACKAGE_CONTACT}" STREQUAL "")
  message(FATAL_ERROR "The package has no maintainer: configure the build folder with "
                      "-DMIRANOX_MAINTAINER='Full Name <address>' (or set DEBFULLNAME and DEBEMAIL "
                      "before its first configuring)")
endif()
