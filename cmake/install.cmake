# What `cmake --install` puts on the system and how the Debian package is
# made of it (scripts/package.sh). Paths below the prefix follow the
# desktop's conventions, so the menu finds the entry and the icon.
include(GNUInstallDirs)

set(TORV_APP_ID ru.torv.ServiceTool)

install(TARGETS torv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(NOT UNIX OR APPLE)
  return()  # the rest is for Linux desktops and Debian
endif()
if(TARGET torv_sim)
  # Installed under the package's name space.
  install(PROGRAMS $<TARGET_FILE:torv_sim> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME torv-sim)
endif()

install(FILES data/${TORV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/${TORV_APP_ID}.metainfo.xml ${CMAKE_BINARY_DIR}/data/${TORV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${TORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/torv.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES data/icons/${size}x${size}/torv.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages from the programs' own --help and --version texts, so the two
# stay in step; gzipped as Debian wants them. Without help2man (or when the
# programs cannot run here) there are none, and the package script refuses.
find_program(TORV_HELP2MAN help2man)
find_program(TORV_GZIP gzip)
if(TORV_HELP2MAN AND TORV_GZIP AND NOT CMAKE_CROSSCOMPILING)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  set(man_pages)
  # installed name | target; the NAME line and the extra sections are in
  # data/<name>.h2m
  foreach(entry torv|torv torv-sim|torv_sim)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 target)
    if(NOT TARGET ${target})
      continue()
    endif()
    set(include ${CMAKE_SOURCE_DIR}/data/${name}.h2m)
    set(page ${man_dir}/${name}.1.gz)
    # help2man names the program after --version's first word: the
    # simulator is run under its installed name through a link.
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}> ${man_dir}/${name}
      COMMAND ${TORV_HELP2MAN} --no-info --no-discard-stderr --locale=C.UTF-8
              --section=1 --include=${include}
              --output=${man_dir}/${name}.1 ${man_dir}/${name}
      COMMAND ${TORV_GZIP} -9nf ${man_dir}/${name}.1
      COMMAND ${CMAKE_COMMAND} -E remove ${man_dir}/${name}
      DEPENDS ${target} ${include}
      VERBATIM)
    list(APPEND man_pages ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  add_custom_target(torv_man ALL DEPENDS ${man_pages})
else()
  message(STATUS "help2man, gzip or a native build missing: no man pages")
endif()

# The Debian package: scripts/package.sh runs cpack -G DEB in the build.
set(CPACK_PACKAGE_NAME torv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ТОРВ-И service tool developers")
set(CPACK_PACKAGE_CONTACT "ТОРВ-И service tool developers <torv@localhost>" CACHE STRING "Maintainer of the package")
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
