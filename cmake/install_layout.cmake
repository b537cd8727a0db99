# Where `cmake --install` (and the Debian package) put the app's parts, and how the installed
# programs find them: relative to their own folder, so the tree works under any prefix.
#   bin/                          tarvo-tv-pro, rivex-proxy
#   lib/tarvo-tv-pro/             the app library (private), and qml/Tarvo/Embed (its web engine plugin)
#   libexec/tarvo-tv-pro/         rivex-player-shell and its marker
#   share/applications, share/metainfo, share/icons/hicolor
include(GNUInstallDirs)

# The app's identity on the desktop: the desktop entry, the AppStream component and the icons
# carry this name, and notifications name the desktop entry by it.
set(TARVO_APP_ID "tv.tarvo.TarvoTvPro")

foreach(dir IN ITEMS CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_LIBEXECDIR)
  if(IS_ABSOLUTE "${${dir}}")
    message(FATAL_ERROR "${dir} must be relative to the prefix: the installed programs find their parts from their own folder")
  endif()
endforeach()

set(TARVO_INSTALL_PRIVATE_DIR "${CMAKE_INSTALL_LIBDIR}/tarvo-tv-pro")
set(TARVO_INSTALL_SHELL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/tarvo-tv-pro")
set(TARVO_INSTALL_QML_DIR "${TARVO_INSTALL_PRIVATE_DIR}/qml")

# Relative to the programs' folder (the prefix cancels out, so `--prefix` at install time is fine).
file(RELATIVE_PATH TARVO_PRIVATE_DIR_FROM_PROGRAMS "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
  "${CMAKE_INSTALL_PREFIX}/${TARVO_INSTALL_PRIVATE_DIR}")
file(RELATIVE_PATH TARVO_SHELL_DIR_FROM_PROGRAMS "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
  "${CMAKE_INSTALL_PREFIX}/${TARVO_INSTALL_SHELL_DIR}")
file(RELATIVE_PATH TARVO_QML_DIR_FROM_PROGRAMS "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}"
  "${CMAKE_INSTALL_PREFIX}/${TARVO_INSTALL_QML_DIR}")

configure_file("${CMAKE_CURRENT_LIST_DIR}/install_layout.h.in" "${PROJECT_BINARY_DIR}/generated/install_layout.h" @ONLY)
