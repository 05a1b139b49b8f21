# What `cmake --install` puts where (the Debian games layout):
#   <prefix>/games/motogame                       the program
#   <prefix>/share/games/motogame/                content/ and what the content tools made
#   <prefix>/share/applications/motogame.desktop  the menu entry
#   <prefix>/share/icons/hicolor/NxN/apps/        the icon
#   <prefix>/share/man/man6/motogame.6.gz         the manual, made from --help
#   <prefix>/share/doc/motogame/                  README (and the licence, once there is one)

install(DIRECTORY ${MOTOGAME_CONTENT_DIR}/ DESTINATION ${MOTOGAME_INSTALL_DATADIR}
        PATTERN README.md EXCLUDE)

# A content tool writes its output into ${MOTOGAME_GENERATED_DIR}/<kind>; this one
# line in its CMakeLists.txt installs that folder as <kind>/ of the installed
# content, where World::generatedDir() finds it at run time.
function(motogame_install_generated kind)
  install(DIRECTORY ${MOTOGAME_GENERATED_DIR}/${kind}/ DESTINATION ${MOTOGAME_INSTALL_DATADIR}/${kind}
          PATTERN "*.stamp" EXCLUDE)
endfunction()
