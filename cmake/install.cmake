# What `cmake --install` puts on the system and how the Debian package is
# made of it (scripts/package.sh). Paths below the prefix follow the
# desktop's conventions, so the menu finds the entry and the icon.
include(GNUInstallDirs)

# Who answers for the package. The project has no mail address of its own
# yet: the default is one that cannot exist (RFC 2606's .invalid), not a
# person's; whoever builds a package to hand out names themselves here.
set(TORV_PACKAGE_MAINTAINER "torv project <maintainer@torv.invalid>" CACHE STRING
    "Maintainer of the Debian package (Name <address>)")

install(TARGETS torv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT UNIX OR APPLE)
  return()  # the rest is for Linux desktops and Debian
endif()
if(TARGET torv_sim)
  # Installed under the package's name space.
  install(PROGRAMS $<TARGET_FILE:torv_sim> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME torv-sim)
endif()
# A stripped install (cpack's, --strip) strips both programs as Debian's
# own packages are: no symbols, no .comment or .note section.
# install(TARGETS) would strip torv alone, and keep those sections.
find_program(TORV_STRIP NAMES ${CMAKE_STRIP} strip)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program torv torv-sim)
      set(file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\")
      if(EXISTS \"\${file}\")
        execute_process(COMMAND \"${TORV_STRIP}\" --remove-section=.comment --remove-section=.note \"\${file}\"
                        RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
          message(FATAL_ERROR \"strip \${file} failed\")
        endif()
      endif()
    endforeach()
  endif()")

install(FILES data/${TORV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The commands, their options and the listed ports, completed by bash.
install(FILES data/completion/torv.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME torv)
# The releases from CHANGELOG.md (cmake/changelog.cmake).
torv_appstream_releases(TORV_APPSTREAM_RELEASES)
configure_file(data/${TORV_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/data/${TORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${TORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/torv.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES data/icons/${size}x${size}/torv.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The package's documents: the licence in Debian's machine-readable form
# (made of LICENSE, so there is one copy of its text) and the changelog (of
# CHANGELOG.md), gzipped as Debian wants it: a native package's changelog.gz.
set(doc_dir ${CMAKE_BINARY_DIR}/doc)
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${licence}")
set(copyright_holder ${CMAKE_MATCH_1})
string(FIND "${licence}" "Permission is hereby granted" start)
string(SUBSTRING "${licence}" ${start} -1 terms)
string(REGEX REPLACE "\n+$" "" terms "${terms}")
string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
string(REGEX REPLACE "\n" "\n " terms "${terms}")
file(WRITE ${doc_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: torv
Upstream-Contact: ${TORV_PACKAGE_MAINTAINER}

Files: *
Copyright: ${copyright_holder}
License: Expat

Files: data/${TORV_APP_ID}.metainfo.xml
Copyright: ${copyright_holder}
License: CC0-1.0
 On Debian systems, the complete text of the CC0 1.0 Universal licence is in
 /usr/share/common-licenses/CC0-1.0.

License: Expat
 ${terms}
")
torv_debian_changelog(torv "${TORV_PACKAGE_MAINTAINER}" ${doc_dir}/changelog)
find_program(TORV_GZIP gzip)
add_custom_command(OUTPUT ${doc_dir}/changelog.gz
  COMMAND ${TORV_GZIP} -9nkf ${doc_dir}/changelog
  DEPENDS ${doc_dir}/changelog
  VERBATIM)
add_custom_target(torv_doc ALL DEPENDS ${doc_dir}/changelog.gz)
install(FILES ${doc_dir}/copyright ${doc_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torv)

# The man pages, written by tools/manpage from the tables the programs'
# --help texts are made of (src/app/torv_manual.cpp,
# tools/torv_sim/sim_manual.cpp), so the two cannot drift apart; dated with
# the release, gzipped as Debian wants them.
if(TARGET torv_manpage AND NOT CMAKE_CROSSCOMPILING)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_pages)
  foreach(name torv torv-sim)
    set(page ${man_dir}/${name}.1)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND torv_manpage ${name} ${PROJECT_VERSION} ${TORV_RELEASE_DATE} ${page}
      COMMAND ${TORV_GZIP} -9nkf ${page}
      DEPENDS torv_manpage
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(torv_man ALL DEPENDS ${man_pages})
else()
  message(STATUS "no man page generator in this build (cross-compiled?): no man pages")
endif()

# The Debian package: scripts/package.sh runs cpack -G DEB in the build.
set(CPACK_PACKAGE_NAME torv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "torv project")
set(CPACK_PACKAGE_CONTACT "${TORV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for ТОРВ-И alarm-loop interface modules (MODBUS-RTU)")
set(CPACK_PACKAGE_DESCRIPTION
"A desktop tool for service engineers: with a serial or USB adapter on the
line it finds a ТОРВ-И alarm-loop interface module (ТОРВ-1И(EX), ТОРВ-2И(EX))
by its MODBUS-RTU slave address, reads its state once or cyclically, and
changes its settings (resistance per metre, alarm reset, output logic, slave
address, baud rate), with every request and reply shown in a traffic log.
.
Also contains torv-sim, a simulated module on a pseudo-terminal.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binaries; the fonts the window is laid
# out for are named here (Qt finds no text to draw without any font), and
# Qt's translations, which give the message boxes' buttons the system's
# language (src/ui/translations.cpp).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# No maintainer scripts: the menu and icon caches are refreshed by the
# triggers of the packages that own them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
include(CPack)
