# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads:
# std::thread and std::mutex need them).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=<Qt for mingw> ...
# The Qt for mingw comes from scripts/setup-windows.sh; its host tools (moc,
# rcc, uic) are the installed Linux ones of the same version (QT_HOST_PATH).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TORV_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TORV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TORV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TORV_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TORV_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers from the mingw sysroot and from the prefixes given
# (Qt for mingw); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TORV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt (moc, rcc, uic) of the same version")
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
  file(GLOB _torv_host_info LIST_DIRECTORIES true ${QT_HOST_PATH}/lib/*/cmake/Qt6HostInfo ${QT_HOST_PATH}/lib/cmake/Qt6HostInfo)
  if(_torv_host_info)
    list(GET _torv_host_info 0 _torv_host_info)
    get_filename_component(_torv_host_cmake "${_torv_host_info}" DIRECTORY)
    set(QT_HOST_PATH_CMAKE_DIR "${_torv_host_cmake}" CACHE PATH "CMake files of the host Qt")
  endif()
endif()
