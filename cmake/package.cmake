# The Debian package (make package): every program installed by
# kestavo_install_program with its manual pages, README and the copyright
# file in /usr/share/doc/kestavo, the dependencies read from the binaries
# by dpkg-shlibdeps (dpkg-dev). It is built by the package preset, with
# the shared libraries the system keeps up to date, ncursesw among them.
set(KESTAVO_MAINTAINER "the Kestavo developers <kestavo@example.org>"
    CACHE STRING "The package's maintainer, \"Name <address>\"")

set(kestavo_doc ${CMAKE_INSTALL_DATADIR}/doc/kestavo)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
                   COMMAND ${KESTAVO_GZIP} -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(kestavo_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
              ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${kestavo_doc})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestavo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KESTAVO_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kestavo_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "Kestavo is a full-screen, keyboard-driven calculator that cattle buyers use
at the scale: the operator enters a shrinkage rate, then for each lot the
number of head and the scale weights, may subtract calves and take the
shrinkage, and reads head, weight and average weight per head in big block
digits on an 80x25 text screen, in any terminal, locally or over SSH. It
takes weights from a scale indicator and EID tags from a tag reader on a
serial line, each tag kept with its lot in the journal.
.
Besides kestavo, the package holds the sample form of its field editors
(kestavo-demo), kestavo-replay, which runs either program without a
terminal and prints the screen, simulators of a scale indicator and of a
tag reader (kestavo-scale-sim, kestavo-eid-sim), and the tools that go
with them; each has
a manual page.")
include(CPack)
