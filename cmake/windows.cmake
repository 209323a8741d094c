# The Windows build (cross-compiled with cmake/mingw-w64-x86_64.cmake).
#
# Every program goes to bin/, next to the DLLs it needs: Qt's (shared, so
# that users may replace them: Qt is LGPL), the compiler's runtime and the
# platform plugins in bin/platforms/ (where Qt looks beside the program).
# The tests use the offscreen plugin, the program the windows one.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Our program files with what Windows' exploit protections need: a
# relocation table and DYNAMIC_BASE (ASLR), HIGH_ENTROPY_VA (64-bit ASLR)
# and NX_COMPAT (no executable data). Recent mingw-w64 linkers set these
# by default; named here so that an older one cannot drop them silently.
# scripts/check-release.sh checks every program file of the bundle. Format
# strings are checked as on Linux (cmake/hardening.cmake).
add_link_options(-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
add_compile_options(-Wformat -Werror=format-security)

# The compiler's runtime DLLs, found next to its own libraries.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
  OUTPUT_VARIABLE _torv_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
  OUTPUT_VARIABLE _torv_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
  OUTPUT_VARIABLE _torv_winpthread OUTPUT_STRIP_TRAILING_WHITESPACE)
set(TORV_MINGW_RUNTIME ${_torv_libstdcxx} ${_torv_libgcc} ${_torv_winpthread})
foreach(dll ${TORV_MINGW_RUNTIME})
  if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
    message(FATAL_ERROR "mingw runtime DLL not found: ${dll}")
  endif()
endforeach()

# Qt's DLLs and plugins, from its imported targets.
set(TORV_QT_DLLS $<TARGET_FILE:Qt6::Core> $<TARGET_FILE:Qt6::Gui> $<TARGET_FILE:Qt6::Widgets>)
set(TORV_QT_PLATFORM_PLUGIN $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>)

# Qt's translations of its own texts (the message boxes' buttons), from
# Debian's qt6-translations-l10n of the same Qt version (data, the same on
# every system): in translations/ beside the programs, where the tool looks
# first (src/ui/translations.cpp).
file(GLOB TORV_QT_TRANSLATIONS /usr/share/qt6/translations/qtbase_*.qm)
if(NOT TORV_QT_TRANSLATIONS)
  message(FATAL_ERROR "Qt's translations not found: install qt6-translations-l10n (scripts/setup-windows.sh)")
endif()

add_custom_target(torv_runtime ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/platforms ${CMAKE_BINARY_DIR}/bin/translations
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TORV_MINGW_RUNTIME} ${TORV_QT_DLLS} ${CMAKE_BINARY_DIR}/bin
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TORV_QT_PLATFORM_PLUGIN} ${CMAKE_BINARY_DIR}/bin/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TORV_QT_TRANSLATIONS} ${CMAKE_BINARY_DIR}/bin/translations
  COMMENT "Runtime DLLs and Qt's translations beside the programs"
  VERBATIM)

# The tests' own: Qt Test and the offscreen plugin.
function(torv_test_runtime)
  add_custom_target(torv_test_runtime ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/platforms
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::Test> ${CMAKE_BINARY_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Qt6::QOffscreenIntegrationPlugin>
      ${CMAKE_BINARY_DIR}/bin/platforms
    DEPENDS torv_runtime
    VERBATIM)
endfunction()

# The program's icon for Explorer, the Start menu and the installer: the
# window's own icons in one .ico (ImageMagick, from scripts/setup-windows.sh).
find_program(TORV_CONVERT convert)
function(torv_windows_icon target)
  if(NOT TORV_CONVERT)
    message(STATUS "ImageMagick missing: torv.exe without an icon")
    return()
  endif()
  set(pngs)
  foreach(size 16 24 32 48 64 256)
    list(APPEND pngs ${CMAKE_SOURCE_DIR}/data/icons/${size}x${size}/torv.png)
  endforeach()
  set(ico ${CMAKE_BINARY_DIR}/torv.ico)
  add_custom_command(OUTPUT ${ico} COMMAND ${TORV_CONVERT} ${pngs} ${ico} DEPENDS ${pngs} VERBATIM)
  file(WRITE ${CMAKE_BINARY_DIR}/torv_icon.rc "IDI_ICON1 ICON \"torv.ico\"\n")
  set_source_files_properties(${CMAKE_BINARY_DIR}/torv_icon.rc PROPERTIES OBJECT_DEPENDS ${ico})
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/torv_icon.rc)
endfunction()

# The version the package is named after (scripts/package-windows.sh).
file(WRITE ${CMAKE_BINARY_DIR}/torv-version.txt "${PROJECT_VERSION}")

# What the installer and the portable zip hold (scripts/package-windows.sh):
# the program, its DLLs, the windows plugin, Qt's translations, the licence
# texts.
function(torv_windows_install)
  torv_windows_icon(torv)
  install(TARGETS torv RUNTIME DESTINATION .)
  install(FILES ${TORV_MINGW_RUNTIME} ${TORV_QT_DLLS} DESTINATION .)
  install(FILES ${TORV_QT_PLATFORM_PLUGIN} DESTINATION platforms)
  install(FILES ${TORV_QT_TRANSLATIONS} DESTINATION translations)
endfunction()

# -- The console companion, and what Windows is told of each program --------
# torv.com: the same command line as torv.exe in a console program
# (src/app/console_main.cpp), so that a command prompt waits for it and gets
# its exit status; it starts torv.exe for the window. Each program carries a
# manifest (DPI awareness, the common controls of today, Windows 10 and 11)
# and a version resource with the project's version
# (packaging/windows/program.*.in).
function(torv_program_resources target file name description)
  set(TORV_RES_FILE ${file})
  set(TORV_RES_NAME ${name})
  set(TORV_RES_DESCRIPTION ${description})
  set(TORV_RES_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(TORV_RES_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(TORV_RES_MANIFEST ${CMAKE_BINARY_DIR}/${file}.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.manifest.in ${TORV_RES_MANIFEST} @ONLY)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/program.rc.in ${CMAKE_BINARY_DIR}/${file}.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/${file}.rc PROPERTIES OBJECT_DEPENDS ${TORV_RES_MANIFEST})
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/${file}.rc)
endfunction()

function(torv_windows_companion_and_resources)
  add_executable(torv_console ${CMAKE_SOURCE_DIR}/src/app/console_main.cpp)
  set_target_properties(torv_console PROPERTIES OUTPUT_NAME torv SUFFIX .com)
  target_link_libraries(torv_console PRIVATE "$<LINK_GROUP:RESCAN,torvcore,torvclock>")
  target_compile_options(torv_console PRIVATE -Wall -Wextra)
  torv_program_resources(torv torv.exe torv "ТОРВ-И (MODBUS-RTU): сервисная программа")
  torv_program_resources(torv_console torv.com torv.console "ТОРВ-И (MODBUS-RTU): команды в консоли")
  install(TARGETS torv_console RUNTIME DESTINATION .)
  # The program as installed, in bundle/ of the build, for the checks of
  # what its files import (tests/windows/check_bundle.sh).
  add_custom_target(torv_bundle ALL
    COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${CMAKE_BINARY_DIR}/bundle >/dev/null
    DEPENDS torv torv_console torv_runtime
    COMMENT "The program as installed, in bundle/")
endfunction()
