# Hardening of the program files, as a distribution builds its packages
# (Debian's dpkg-buildflags with hardening=+all, and what newer compilers
# add where they have it): stack protector (strong), stack clash protection,
# control-flow protection (CET), _FORTIFY_SOURCE=2 in the optimised builds,
# format-string checks as errors, full RELRO with immediate binding, PIE.
# scripts/check-release.sh proves it on the packaged programs.
#
# Flags the builder gives in CFLAGS/CXXFLAGS/LDFLAGS (a distribution's own)
# come first; a _FORTIFY_SOURCE level given there stands. The Windows
# build's counterparts (ASLR, high-entropy addresses, no executable data)
# are in cmake/windows.cmake.
option(TORV_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT TORV_HARDENING OR TORV_SANITIZE OR TORV_FUZZ OR WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "TORV_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()
# _FORTIFY_SOURCE works only with optimisation: not in Debug builds.
if(NOT "${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS}" MATCHES "_FORTIFY_SOURCE")
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()

add_link_options(-Wl,-z,relro -Wl,-z,now)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)
