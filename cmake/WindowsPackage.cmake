# The Windows build's packages, made in the build folder:
#
#   cpack -G ZIP    trelkin-VERSION-windows-x64.zip, a portable copy: one
#                   folder with the programs, the manual, the README, the
#                   licences and the sample settings file trelkin.ini beside
#                   trelkin.exe, where the program reads it.
#   cpack -G NSIS   trelkin-VERSION-windows-x64-setup.exe, the setup program
#                   (packaging/windows/NSIS.template.in; Debian's nsis): the
#                   same files into Program Files\Trelkin, but the sample as
#                   examples\trelkin.ini. Beside trelkin.exe it would be read
#                   before the user's %APPDATA%\Trelkin\trelkin.ini, where
#                   the user's settings belong (and where the web app saves
#                   them), and could not be changed without administrator
#                   rights.
#
# The programs are linked statically, so nothing else is needed but the
# licences of what they link, LICENSE-<name>.txt beside LICENSE.txt
# (cmake/ThirdPartyLicenses.cmake; installed once the whole build is
# configured, so that a registration anywhere in it counts).
#
# Everything installed goes into both packages, whatever its component,
# except the two placements of the sample: component "portable" (beside
# the programs) goes into the ZIP only, component "installed" (examples\)
# into the setup program only. A program added to the build is shipped by
# installing it into "." like the others; the setup program adds a Start
# menu entry for trelkin-ui.exe when the package holds it.
install(TARGETS trelkin RUNTIME DESTINATION . COMPONENT trelkin)
install(FILES doc/TRELKIN.TXT DESTINATION . COMPONENT trelkin)
install(FILES packaging/windows/trelkin.ini DESTINATION . COMPONENT portable)
install(FILES packaging/windows/trelkin.ini DESTINATION examples COMPONENT installed)
install(FILES README.md DESTINATION . RENAME README.txt COMPONENT trelkin)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT trelkin)
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL trelkin_install_third_party_licenses . trelkin)
foreach(program trelkin-gpx trelkin-ui)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT trelkin)
  endif()
endforeach()

# What each package installs, decided once every install rule is known:
# a CPack project file that lists the components for the generator that
# runs (the source package is none of its business).
function(trelkin_write_windows_package_components)
  get_cmake_property(components COMPONENTS)
  set(zip "")
  set(setup "")
  foreach(component IN LISTS components)
    if(NOT component STREQUAL "installed")
      list(APPEND zip "${CMAKE_BINARY_DIR}" "${PROJECT_NAME}" "${component}" "/")
    endif()
    if(NOT component STREQUAL "portable")
      list(APPEND setup "${CMAKE_BINARY_DIR}" "${PROJECT_NAME}" "${component}" "/")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/CPackWindowsComponents.cmake
    "# Made by cmake/WindowsPackage.cmake: what each Windows package holds.\n"
    "if(CPACK_GENERATOR STREQUAL \"NSIS\")\n"
    "  set(CPACK_INSTALL_CMAKE_PROJECTS \"${setup}\")\n"
    "  set(CPACK_PACKAGE_FILE_NAME \"trelkin-${PROJECT_VERSION}-windows-x64-setup\")\n"
    "elseif(CPACK_GENERATOR STREQUAL \"ZIP\")\n"
    "  set(CPACK_INSTALL_CMAKE_PROJECTS \"${zip}\")\n"
    "endif()\n")
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL trelkin_write_windows_package_components)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackWindowsComponents.cmake)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME trelkin)
set(CPACK_PACKAGE_VENDOR "the Trelkin authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_FILE_NAME trelkin-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)  # no debugging information in the download
# The setup program: its own script, found by CPack on the module path.
list(APPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
set(CPACK_NSIS_PACKAGE_NAME "Trelkin")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(cmake/SourcePackage.cmake)
include(CPack)
