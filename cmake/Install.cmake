# What `cmake --install` puts where (the Debian games layout):
#   <prefix>/games/motogame                       the program
#   <prefix>/share/games/motogame/                content/ and what the content tools made
#   <prefix>/share/applications/motogame.desktop  the menu entry
#   <prefix>/share/icons/hicolor/NxN/apps/        the icon (and scalable/, the SVG)
#   <prefix>/share/metainfo/                      the AppStream metainfo
#   <prefix>/share/man/man6/motogame.6.gz         the manual, made from --help
#   <prefix>/share/doc/<package>/                 README, copyright, changelog.gz
#   <prefix>/bin/moto-services, <prefix>/share/man/man8/moto-services.8.gz
#   <prefix>/../etc/moto-services/, <prefix>/../lib/systemd/system/  its settings and unit
# Everything belongs to one of three components, one package each (Package.cmake):
# game, data and services. What names none is content: data.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME data)

install(DIRECTORY ${MOTOGAME_CONTENT_DIR}/ DESTINATION ${MOTOGAME_INSTALL_DATADIR} COMPONENT data
        PATTERN README.md EXCLUDE)

# A content tool writes its output into ${MOTOGAME_GENERATED_DIR}/<kind>; this one
# line in its CMakeLists.txt installs that folder as <kind>/ of the installed
# content, where World::generatedDir() finds it at run time.
function(motogame_install_generated kind)
  install(DIRECTORY ${MOTOGAME_GENERATED_DIR}/${kind}/ DESTINATION ${MOTOGAME_INSTALL_DATADIR}/${kind} COMPONENT data
          PATTERN "*.stamp" EXCLUDE)
endfunction()
