# The browser build (emscripten, WebAssembly + WebGL 2): the game alone, made by
# scripts/web.sh, which builds the libraries from Debian's sources first and passes
# their install folders in MOTO_WEB_LIBS. The content tools, tests, benchmarks and
# the services' server stay with the desktop build; the content they make is packed
# from MOTOGAME_GENERATED_DIR_WEB (the desktop build's generated/ folder).
set(MOTO_WEB_LIBS "" CACHE STRING "Install folders of the libraries built for the browser (;-separated)")
set(MOTOGAME_GENERATED_DIR_WEB "${CMAKE_SOURCE_DIR}/build/generated" CACHE PATH "The desktop build's generated content")
set(MOTOGAME_GENERATED_DIR "${MOTOGAME_GENERATED_DIR_WEB}")
set(MOTO_WEB_SUPPORT "${CMAKE_SOURCE_DIR}/scripts/web")

# Assertions stay on, as in every build.
set(CMAKE_CXX_FLAGS_RELEASE "-O2")
set(CMAKE_C_FLAGS_RELEASE "-O2")

# Exceptions as WebAssembly exceptions: the engine reports bad content and
# service failures by throwing, and the JavaScript-based emulation is far slower.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# Coroutines hand over to each other by tail calls (every current browser has them).
add_compile_options(-mtail-call)
add_link_options(-mtail-call)
# Warnings stay errors. Two of clang's have no GCC counterpart and are off: libc++
# 13 has only the Coroutines TS header (engine/core/Coroutine.h), which clang 14
# warns of, and typeid(*p) of a polymorphic object is the dynamic type on purpose.
target_compile_options(moto_warnings INTERFACE -Wno-deprecated-experimental-coroutine -Wno-potentially-evaluated-expression)

# Headers the browser gets in place of desktop ones: OpenGL through emscripten's
# GLES 3 (WebGL 2) with the few libepoxy queries the engine makes, and an HTTP
# client that says online play is not in this build.
set(MOTO_WEB_INCLUDE "${MOTO_WEB_SUPPORT}/include")

# Header-only libraries come from Debian's -dev packages, copied beside the
# built ones so that no host include folder reaches the compiler.
set(MOTO_WEB_HEADERS "${CMAKE_BINARY_DIR}/web-headers")
file(MAKE_DIRECTORY "${MOTO_WEB_HEADERS}")
if(NOT EXISTS "${MOTO_WEB_HEADERS}/nlohmann")
  file(COPY /usr/include/nlohmann DESTINATION "${MOTO_WEB_HEADERS}")
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${MOTO_WEB_HEADERS}")

# pkg-config sees only the browser libraries and the shims.
set(_pc "${CMAKE_BINARY_DIR}/web-pkgconfig")
file(MAKE_DIRECTORY "${_pc}")
file(WRITE "${_pc}/epoxy.pc" "Name: epoxy\nDescription: WebGL 2 through GLES 3\nVersion: 1.5\nCflags: -I${MOTO_WEB_INCLUDE}\nLibs:\n")
file(WRITE "${_pc}/cpp-httplib.pc" "Name: cpp-httplib\nDescription: offline stand-in\nVersion: 0.11\nCflags: -I${MOTO_WEB_INCLUDE}\nLibs:\n")
set(_pcpath "${_pc}")
foreach(p ${MOTO_WEB_LIBS})
  string(APPEND _pcpath ":${p}/lib/pkgconfig")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${_pcpath}")
foreach(p ${MOTO_WEB_LIBS})
  link_directories("${p}/lib")
endforeach()
set(ENV{PKG_CONFIG_PATH} "")

# OpenAL is emscripten's own, on Web Audio.
add_library(OpenAL::OpenAL INTERFACE IMPORTED)
set_target_properties(OpenAL::OpenAL PROPERTIES INTERFACE_LINK_OPTIONS "-lopenal"
                      INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_SOURCE_DIR}/scripts/web/include")
set(OPENAL_FOUND TRUE)
set(OPENAL_INCLUDE_DIR "${EMSCRIPTEN_SYSROOT}/include/AL" CACHE PATH "")
set(OPENAL_LIBRARY "-lopenal" CACHE STRING "")

find_package(SDL2 REQUIRED CONFIG)
if(NOT TARGET SDL2::SDL2)
  add_library(SDL2::SDL2 INTERFACE IMPORTED)
  set_target_properties(SDL2::SDL2 PROPERTIES INTERFACE_LINK_LIBRARIES SDL2::SDL2-static)
endif()

foreach(p ${MOTO_WEB_LIBS})
  if(EXISTS "${p}/share/imgui/backends")
    set(MOTO_IMGUI_BACKENDS "${p}/share/imgui/backends")
    set(MOTO_IMGUI_BACKENDS_INCLUDE "${p}/include/imgui/backends")
  endif()
endforeach()

add_subdirectory(engine)
add_subdirectory(net)
add_subdirectory(adsdk)
add_subdirectory(services)
add_subdirectory(game)

# The page: index.html, motogame.js/.wasm and motogame.data, which packs the content
# folder and the generated meshes, sounds and sprites as the installed game lays them out
# (/share/games/motogame beside the program at /), so the game finds them as
# installed content.
set(MOTO_WEB_DIST "${CMAKE_BINARY_DIR}/../dist" CACHE PATH "Where the page is put")
add_executable(motogame apps/motogame/main.cpp)
# The browser main loop returns to the page with a JavaScript exception, and
# WebAssembly exception handling would run the destructors of main's World and
# window on its way out, under the running game. main() catches nothing, so it is
# built with no exception code at all (-fignore-exceptions): its frame is left as
# it is, and the game keeps it between frames.
set_source_files_properties(apps/motogame/main.cpp PROPERTIES COMPILE_OPTIONS "-fignore-exceptions")
target_link_libraries(motogame PRIVATE game engine moto_warnings)
set_target_properties(motogame PROPERTIES SUFFIX ".js")
target_link_options(motogame PRIVATE
  -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2 -sFULL_ES3
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sTOTAL_STACK=1048576
  -sFORCE_FILESYSTEM=1 -lidbfs.js
  -sEXPORTED_RUNTIME_METHODS=FS,ccall
  -sEXPORTED_FUNCTIONS=_main
  "SHELL:--preload-file ${CMAKE_SOURCE_DIR}/content@/share/games/motogame"
  "SHELL:--preload-file ${MOTOGAME_GENERATED_DIR_WEB}/meshes@/share/games/motogame/meshes"
  "SHELL:--preload-file ${MOTOGAME_GENERATED_DIR_WEB}/sounds@/share/games/motogame/sounds"
  "SHELL:--preload-file ${MOTOGAME_GENERATED_DIR_WEB}/sprites@/share/games/motogame/sprites"
  # The interface font, from Debian's fonts-dejavu-core, where the game looks for it.
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  "SHELL:--preload-file /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf@/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
  "SHELL:--exclude-file *.stamp" "SHELL:--exclude-file *README.md")
add_custom_target(motogame_web ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${MOTO_WEB_DIST}"
  COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE_DIR:motogame>/motogame.js" "$<TARGET_FILE_DIR:motogame>/motogame.wasm"
          "$<TARGET_FILE_DIR:motogame>/motogame.data" "${MOTO_WEB_DIST}/"
  COMMAND ${CMAKE_COMMAND} -E copy "${MOTO_WEB_SUPPORT}/index.html" "${MOTO_WEB_DIST}/index.html"
  DEPENDS motogame "${MOTO_WEB_SUPPORT}/index.html"
  COMMENT "The page in ${MOTO_WEB_DIST}")
