# Debian's hardening flags for every program, as dpkg-buildflags gives them
# with every hardening feature on: _FORTIFY_SOURCE, the stack protector,
# format-string errors, RELRO and BIND_NOW (PIE is GCC's default on Debian).
# Left out: -g and -O2 (the build type sets those) and -ffile-prefix-map, whose
# absolute source path would give every clone its own compiler-cache entries.
# Builds without optimisation, sanitizer and fuzz builds keep their own flags
# (_FORTIFY_SOURCE needs optimisation and fights the sanitizers' checks).
option(MOTO_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
set(MOTO_HARDENED OFF)  # whether the flags below were taken (the package test checks them then)
if(MOTO_HARDENING AND DPKG_BUILDFLAGS AND NOT MOTO_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize"
   AND CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release|MinSizeRel)$")
  set(MOTO_HARDENING_FLAGS "")
  set(MOTO_HARDENED ON)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?|-ffile-prefix-map=.*|-fdebug-prefix-map=.*)$")
    list(JOIN flags " " flags)
    set(MOTO_${kind} "${flags}")
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${MOTO_CPPFLAGS} ${MOTO_CXXFLAGS}")
  string(APPEND CMAKE_C_FLAGS " ${MOTO_CPPFLAGS} ${MOTO_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${MOTO_LDFLAGS}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${MOTO_LDFLAGS}")
endif()
