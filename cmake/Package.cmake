# What each package installs, and the three .deb packages made from it
# (cpack -G DEB in the build folder, or scripts/package.sh):
#   motogame       the program, its menu entry, icons, metainfo and manual (Architecture: any)
#   motogame-data  the content (Architecture: all; motogame depends on the same version)
#   moto-services  the online services as a system service (Architecture: any)
# Each has its copyright (packaging/copyright/) and the project's changelog.
# The packaging files themselves are in packaging/ (see its README.md).
set(MOTOGAME_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# The changelog's newest entry is the version the packages carry: it must be
# this project's, or the packages would tell two versions.
file(STRINGS ${MOTOGAME_PACKAGING_DIR}/changelog MOTOGAME_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT MOTOGAME_CHANGELOG_TOP MATCHES "^motogame \\(${MOTOGAME_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins with '${MOTOGAME_CHANGELOG_TOP}', not version ${MOTOGAME_VERSION} "
                      "of project() in CMakeLists.txt: add an entry for it")
endif()
set(MOTOGAME_CHANGELOG_GZ "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
add_custom_command(
  OUTPUT ${MOTOGAME_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${CMAKE_COMMAND} -E copy ${MOTOGAME_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog
  # -n: no name or time stamp inside, so the same text gives the same file.
  COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${MOTOGAME_PACKAGING_DIR}/changelog
  VERBATIM)
add_custom_target(moto_changelog ALL DEPENDS ${MOTOGAME_CHANGELOG_GZ})
foreach(pkg motogame motogame-data moto-services)
  if(pkg STREQUAL "motogame")
    set(component game)
  elseif(pkg STREQUAL "motogame-data")
    set(component data)
  else()
    set(component services)
  endif()
  install(FILES ${MOTOGAME_PACKAGING_DIR}/copyright/${pkg} DESTINATION share/doc/${pkg} RENAME copyright
          COMPONENT ${component})
  install(FILES ${MOTOGAME_CHANGELOG_GZ} DESTINATION share/doc/${pkg} COMPONENT ${component})
endforeach()

# --- motogame ---
install(TARGETS motogame RUNTIME DESTINATION ${MOTOGAME_INSTALL_BINDIR} COMPONENT game)
# The menu entry starts the program by its full path: /usr/games is not on
# every session's PATH (root's, systemd's), and other prefixes never are. The
# path is the one of this install (--prefix, or /usr inside the package).
install(CODE "set(DESKTOP_IN \"${CMAKE_SOURCE_DIR}/apps/motogame/motogame.desktop.in\")
              set(DESKTOP_WORK \"${CMAKE_BINARY_DIR}/desktop/entries\")
              set(BINDIR \"${MOTOGAME_INSTALL_BINDIR}\")" COMPONENT game)
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/DesktopEntry.cmake COMPONENT game)
# The PNG sizes and the scalable SVG, all drawn by icongen.
install(DIRECTORY ${MOTOGAME_ICONS_DIR}/ DESTINATION share/icons COMPONENT game)
# What software centres show: summary, description, screenshots, rating.
install(FILES ${CMAKE_SOURCE_DIR}/apps/motogame/example.motogame.motogame.metainfo.xml DESTINATION share/metainfo
        COMPONENT game)

# The manual pages are the text of --help, so the two never disagree, with
# what --help does not say (controls, files, exit status) added from packaging/man.
function(moto_manpage target program name section summary description)
  set(out "${CMAKE_BINARY_DIR}/desktop/${name}.${section}.gz")
  set(extra "${MOTOGAME_PACKAGING_DIR}/man/${name}.${section}.extra")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DGAME=$<TARGET_FILE:${program}> -DOUT=${out} -DVERSION=${MOTOGAME_VERSION}
            -DNAME=${name} -DSECTION=${section} -DSUMMARY=${summary} -DDESCRIPTION=${description} -DEXTRA=${extra}
            -P ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake ${extra}
    COMMENT "Writing the manual page of ${name} from its --help"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
  set(${target}_FILE ${out} PARENT_SCOPE)
endfunction()
moto_manpage(moto_manpage motogame motogame 6 "ride a physically simulated motorcycle"
  "Ride a motorcycle through a city: shift through the gears, lean into turns, hold wheelies, fly off jumps, crash into a ragdoll and get back on. Without options the game opens a window on the first scene.")
install(FILES ${moto_manpage_FILE} DESTINATION share/man/man6 COMPONENT game)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/motogame COMPONENT game)

# --- moto-services ---
install(TARGETS moto-services RUNTIME DESTINATION bin COMPONENT services)
moto_manpage(moto_services_manpage moto-services moto-services 8 "the online services of motogame"
  "Anonymous sign-in, lobbies and relay allocations over HTTP and JSON, so that players find and join each other's games. The package runs it as a systemd service with the settings in /etc/moto-services/moto-services.conf. With --dev it brings up everything on one machine for development.")
install(FILES ${moto_services_manpage_FILE} DESTINATION share/man/man8 COMPONENT services)
install(FILES ${CMAKE_SOURCE_DIR}/services/README.md DESTINATION share/doc/moto-services COMPONENT services)
# /etc and /lib beside the prefix: /usr gives /etc and /lib as Debian wants
# them, and a test's DIR/usr keeps them inside DIR.
install(FILES ${MOTOGAME_PACKAGING_DIR}/moto-services/moto-services.conf
              ${MOTOGAME_PACKAGING_DIR}/moto-services/turnserver.conf
        DESTINATION ../etc/moto-services COMPONENT services)
install(FILES ${MOTOGAME_PACKAGING_DIR}/moto-services/moto-services.service DESTINATION ../lib/systemd/system
        COMPONENT services)

# --- the packages ---
set(MOTOGAME_MAINTAINER "motogame maintainers <maintainers@users.noreply.c-seed-ce2d1509.example>"
    CACHE STRING "The .deb packages' Maintainer field")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME motogame)
set(CPACK_PACKAGE_VERSION ${MOTOGAME_VERSION})
set(CPACK_PACKAGE_CONTACT "${MOTOGAME_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL game data services)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE motogame)
# Maintainer scripts and conffiles get the modes dpkg wants (0755, 0644).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# CPack strips the programs itself and keeps their debug information in a
# -dbgsym package (.ddeb, files under /usr/lib/debug/.build-id).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_GAME_PACKAGE_NAME motogame)
set(CPACK_DEBIAN_GAME_PACKAGE_SECTION games)
set(CPACK_COMPONENT_GAME_DESCRIPTION "physically simulated motorcycle game
Ride a physically simulated motorcycle through a city: shift through the
gears, lean into turns, hold wheelies, fly off jumps, crash into a ragdoll and
get back on; alone, or in online rooms hosted by one player and joined from a
lobby list. Bikes are tuned and painted in the workshop.")
# Depends: what dpkg-shlibdeps finds for the linked libraries, plus what is
# loaded at run time: OpenGL (opened by libepoxy and SDL), the font, the data.
set(CPACK_DEBIAN_GAME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_GAME_PACKAGE_DEPENDS "libgl1, fonts-dejavu-core, motogame-data (= ${MOTOGAME_VERSION})")

set(CPACK_DEBIAN_DATA_PACKAGE_NAME motogame-data)
set(CPACK_DEBIAN_DATA_PACKAGE_SECTION games)
set(CPACK_DEBIAN_DATA_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DATA_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DATA_DEBUGINFO_PACKAGE OFF)
set(CPACK_COMPONENT_DATA_DESCRIPTION "data for the motogame motorcycle game
The scenes, templates, city, sounds, meshes and rider of motogame, a
physically simulated motorcycle game. Only useful with the motogame package.")
# Suggests, not Recommends: the data is no use alone, and the game depends on it.
set(CPACK_DEBIAN_DATA_PACKAGE_SUGGESTS "motogame")

set(CPACK_DEBIAN_SERVICES_PACKAGE_NAME moto-services)
set(CPACK_DEBIAN_SERVICES_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVICES_DESCRIPTION "online services for the motogame motorcycle game
Anonymous sign-in, lobbies and relay allocations over HTTP and JSON, so that
motogame players find and join each other's rooms; it also serves the game's
house ads. Runs as a systemd service; with --dev it brings up everything,
a coturn relay included, on one machine.")
set(CPACK_DEBIAN_SERVICES_PACKAGE_SHLIBDEPS ON)
# deb-systemd-helper and deb-systemd-invoke, called by the maintainer scripts.
set(CPACK_DEBIAN_SERVICES_PACKAGE_DEPENDS "init-system-helpers (>= 1.54~)")
set(CPACK_DEBIAN_SERVICES_PACKAGE_RECOMMENDS "coturn")
set(CPACK_DEBIAN_SERVICES_PACKAGE_SUGGESTS "postgresql")
set(CPACK_DEBIAN_SERVICES_PACKAGE_CONTROL_EXTRA
    ${MOTOGAME_PACKAGING_DIR}/moto-services/postinst ${MOTOGAME_PACKAGING_DIR}/moto-services/prerm
    ${MOTOGAME_PACKAGING_DIR}/moto-services/postrm ${MOTOGAME_PACKAGING_DIR}/moto-services/conffiles)
include(CPack)
