# Where `cmake --install` puts Trelkin, and the Debian package made from the
# same rules with `cpack -G DEB`.
#
# System layout (the default): the programs in bin/ (trelkin-gpx where it is
# built; trelkin-ui, the web app, with its desktop entry in
# share/applications/ and its icon in share/icons/), the manual and a sample
# settings file in share/doc/trelkin/, manual pages in share/man/man1/, the
# bash completion in share/bash-completion/completions/. The package carries
# the component "trelkin" plus its Debian files (component "debian"); the
# simulated unit is component "sim" and never goes into the package. The
# licence goes into share/doc/trelkin/ as component "license", which the
# package leaves out: it carries the same text in its copyright file.
#
# TRELKIN_PORTABLE instead keeps program and manual together in bin/, where
# the program also looks for its settings file first.
include(GNUInstallDirs)

option(TRELKIN_INSTALL_SIM "Install the simulated unit trelkin-sim" ON)
option(TRELKIN_PORTABLE "Install program and manual into one folder" OFF)

set(TRELKIN_PACKAGE_RELEASE 1)

set(trelkin_programs trelkin)
foreach(program trelkin-gpx trelkin-ui)
  if(TARGET ${program})
    list(APPEND trelkin_programs ${program})
  endif()
endforeach()

if(TRELKIN_PORTABLE)
  install(TARGETS ${trelkin_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT trelkin)
  install(FILES doc/TRELKIN.TXT DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT trelkin)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT license)
  if(TRELKIN_INSTALL_SIM)
    install(TARGETS trelkin-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  endif()
  return()
endif()

# Manual pages go out compressed, as man reads them and as Debian wants them.
find_program(TRELKIN_GZIP gzip REQUIRED)
set(trelkin_pages ${trelkin_programs})
if(TRELKIN_INSTALL_SIM)
  list(APPEND trelkin_pages trelkin-sim)
endif()
set(trelkin_compressed)
foreach(page ${trelkin_pages})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
    COMMAND ${TRELKIN_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/doc/man/${page}.1 > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/man/${page}.1 VERBATIM)
  list(APPEND trelkin_compressed ${out})
endforeach()
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/debian
  COMMAND ${TRELKIN_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(trelkin_install_files ALL DEPENDS ${trelkin_compressed} ${changelog_gz})

install(TARGETS ${trelkin_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT trelkin)
install(FILES doc/TRELKIN.TXT DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT trelkin)
install(FILES doc/examples/trelkin.ini DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT trelkin)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
foreach(program ${trelkin_programs})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT trelkin)
endforeach()
install(FILES packaging/bash-completion/trelkin
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT trelkin)
if(TARGET trelkin-ui)
  # One double-click: the desktop entry starts trelkin-ui in a terminal
  # window, which shows the address and ends the program when closed (its
  # output, the secret included, goes to no session log).
  install(FILES packaging/linux/trelkin-ui.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications
    COMPONENT trelkin)
  install(FILES src/ui/web/icon.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
    RENAME trelkin-ui.svg COMPONENT trelkin)
endif()
if(TRELKIN_INSTALL_SIM)
  install(TARGETS trelkin-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/trelkin-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT sim)
endif()
# Only the package carries these.
install(FILES packaging/debian/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT debian EXCLUDE_FROM_ALL)

# The changelog's newest entry names the package's version; a mismatch would
# ship a package whose changelog lies about it.
set(trelkin_deb_version ${PROJECT_VERSION}-${TRELKIN_PACKAGE_RELEASE})
file(STRINGS packaging/debian/changelog trelkin_changelog_head LIMIT_COUNT 1)
if(NOT trelkin_changelog_head MATCHES "^trelkin \\(${trelkin_deb_version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not begin with version ${trelkin_deb_version}")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trelkin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trelkin maintainers <maintainers@users.noreply.c-seed-4c0ecb23.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "backup and restore for Magellan hand-held GPS units")
set(CPACK_PACKAGE_DESCRIPTION
  "Trelkin copies the waypoints, routes and track history stored in a Magellan\n"
  "hand-held GPS unit to a text file and back again over a serial line. It\n"
  "speaks NMEA 0183 and the unit's own sentences, optionally with the\n"
  "checksum handshake and the unit's transfer mode, and always switches the\n"
  "unit back to its normal modes. trelkin-ui does the same from a web page\n"
  "on this machine, with a map of the waypoints and the track.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# No CPACK_PACKAGING_INSTALL_PREFIX: the DEB generator's own is /usr, and
# the source package (cmake/SourcePackage.cmake) would put its tree below
# one too.
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};trelkin;trelkin;/"
  "${CMAKE_BINARY_DIR};trelkin;debian;/")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${TRELKIN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gpsbabel)
# trelkin-ui opens the browser through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(cmake/SourcePackage.cmake)
include(CPack)
