# Run by `cmake --install` (install(SCRIPT)): writes the menu entry with the
# program's full path for this install (--prefix, or /usr inside the package)
# and installs it. Needs DESKTOP_IN, DESKTOP_WORK and BINDIR set before it.
set(exec "${CMAKE_INSTALL_PREFIX}/${BINDIR}/motogame")
set(tryexec "${exec}")
if(exec MATCHES "[ \"'\\\\$`]")
  string(REGEX REPLACE "([\"\\\\$`])" "\\\\\\1" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
# Installs to different prefixes may run at once: each writes its own copy.
string(MD5 where "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(entry "${DESKTOP_WORK}/${where}/motogame.desktop")
configure_file("${DESKTOP_IN}" "${entry}" @ONLY)
file(INSTALL "${entry}" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
