# The Windows build's installation and its ZIP (`cpack -G ZIP` in the build
# folder): trelkin.exe with the manual, a sample settings file, the README
# and the licence in one folder, as the program finds its settings file and
# manual beside itself. The programs are linked statically, so nothing else
# is needed but the licences of what they link, LICENSE-<name>.txt beside
# LICENSE.txt (cmake/ThirdPartyLicenses.cmake; installed once the whole
# build is configured, so that a registration anywhere in it counts).
install(TARGETS trelkin RUNTIME DESTINATION . COMPONENT trelkin)
install(FILES doc/TRELKIN.TXT packaging/windows/trelkin.ini DESTINATION . COMPONENT trelkin)
install(FILES README.md DESTINATION . RENAME README.txt COMPONENT trelkin)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT trelkin)
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL trelkin_install_third_party_licenses . trelkin)
if(TARGET trelkin-gpx)
  install(TARGETS trelkin-gpx RUNTIME DESTINATION . COMPONENT trelkin)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME trelkin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_SYSTEM_NAME windows-x64)
set(CPACK_PACKAGE_FILE_NAME trelkin-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)  # no debugging information in the download
include(cmake/SourcePackage.cmake)
include(CPack)
