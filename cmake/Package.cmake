# The program, its menu entry, icon, manual and documents, and the .deb made
# from them (cpack -G DEB in the build folder, or scripts/package.sh).
install(TARGETS motogame RUNTIME DESTINATION ${MOTOGAME_INSTALL_BINDIR})
# The menu entry starts the program by its full path: /usr/games is not on
# every session's PATH (root's, systemd's), and other prefixes never are. The
# path is the one of this install (--prefix, or /usr inside the package).
install(CODE "set(DESKTOP_IN \"${CMAKE_SOURCE_DIR}/apps/motogame/motogame.desktop.in\")
              set(DESKTOP_WORK \"${CMAKE_BINARY_DIR}/desktop/entries\")
              set(BINDIR \"${MOTOGAME_INSTALL_BINDIR}\")")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/DesktopEntry.cmake)
install(DIRECTORY ${MOTOGAME_ICONS_DIR}/ DESTINATION share/icons)

# The manual page is the text of --help, so the two never disagree.
set(MOTOGAME_MANPAGE "${CMAKE_BINARY_DIR}/desktop/motogame.6.gz")
add_custom_command(
  OUTPUT ${MOTOGAME_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -DGAME=$<TARGET_FILE:motogame> -DOUT=${MOTOGAME_MANPAGE}
          -DVERSION=${MOTOGAME_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
  DEPENDS motogame ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
  COMMENT "Writing the manual page from motogame --help"
  VERBATIM)
add_custom_target(moto_manpage ALL DEPENDS ${MOTOGAME_MANPAGE})
install(FILES ${MOTOGAME_MANPAGE} DESTINATION share/man/man6)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/motogame)
# The licence goes where Debian looks for it, whatever the file is called.
file(GLOB MOTOGAME_LICENCE ${CMAKE_SOURCE_DIR}/LICENSE* ${CMAKE_SOURCE_DIR}/LICENCE* ${CMAKE_SOURCE_DIR}/COPYING*)
if(MOTOGAME_LICENCE)
  list(GET MOTOGAME_LICENCE 0 MOTOGAME_LICENCE)
  install(FILES ${MOTOGAME_LICENCE} DESTINATION share/doc/motogame RENAME copyright)
endif()

set(MOTOGAME_MAINTAINER "motogame maintainers <maintainers@users.noreply.c-seed-ce2d1509.example>"
    CACHE STRING "The .deb package's Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME motogame)
set(CPACK_PACKAGE_VERSION ${MOTOGAME_VERSION})
set(CPACK_PACKAGE_CONTACT "${MOTOGAME_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "physically simulated motorcycle game")
set(CPACK_PACKAGE_DESCRIPTION "Ride a physically simulated motorcycle through a city: shift through the gears, lean into turns, hold wheelies, fly off jumps, crash into a ragdoll and get back on.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Debug information stays in the build; the package is four times smaller.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Depends: what dpkg-shlibdeps finds for the linked libraries, plus what is
# loaded at run time: OpenGL (opened by libepoxy and SDL) and the font.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, fonts-dejavu-core")
include(CPack)
