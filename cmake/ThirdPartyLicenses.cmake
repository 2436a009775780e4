# Licences of third-party code that a build carries inside its programs
# (on Windows: what is linked statically, such as expat, and whatever the
# web app embeds). A package must ship each such licence beside Trelkin's
# own LICENSE.txt.
#
# Whoever brings such code into the build registers its licence file once,
# at configure time, with the copyright file of the source it was built
# from (for a Debian source package: its debian/copyright):
#
#   trelkin_third_party_license(NAME expat FILE ${expat_source}/debian/copyright)
#
# NAME names the file in the package, LICENSE-<NAME>.txt; FILE may be made
# by the build, as long as it exists when the package is made. The
# registrations are kept in the global properties
# TRELKIN_THIRD_PARTY_LICENSE_NAMES and TRELKIN_THIRD_PARTY_LICENSE_FILES
# (two lists of equal length, in order of registration); the Windows
# package (cmake/WindowsPackage.cmake) installs each beside LICENSE.txt, and
# an installer script reads the same lists.
function(trelkin_third_party_license)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;FILE" "")
  if(NOT arg_NAME OR NOT arg_FILE OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "trelkin_third_party_license(NAME <name> FILE <licence file>)")
  endif()
  if(NOT arg_NAME MATCHES "^[A-Za-z0-9][A-Za-z0-9._+-]*$")
    message(FATAL_ERROR "trelkin_third_party_license: '${arg_NAME}' is no plain file name part")
  endif()
  get_filename_component(file "${arg_FILE}" ABSOLUTE)
  get_property(names GLOBAL PROPERTY TRELKIN_THIRD_PARTY_LICENSE_NAMES)
  if(arg_NAME IN_LIST names)
    message(FATAL_ERROR "trelkin_third_party_license: '${arg_NAME}' is registered twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY TRELKIN_THIRD_PARTY_LICENSE_NAMES "${arg_NAME}")
  set_property(GLOBAL APPEND PROPERTY TRELKIN_THIRD_PARTY_LICENSE_FILES "${file}")
endfunction()

# Installs every registered licence as LICENSE-<NAME>.txt into destination,
# in component, and lists them in the build tree's
# third-party-licenses.txt, one "LICENSE-<NAME>.txt<TAB><file>" a line, for
# scripts and tests that need the list after configuring. Called once the
# whole build is configured (cmake_language(DEFER)), so that every
# registration is in.
function(trelkin_install_third_party_licenses destination component)
  get_property(names GLOBAL PROPERTY TRELKIN_THIRD_PARTY_LICENSE_NAMES)
  get_property(files GLOBAL PROPERTY TRELKIN_THIRD_PARTY_LICENSE_FILES)
  set(listing "")
  foreach(name file IN ZIP_LISTS names files)
    install(FILES "${file}" DESTINATION "${destination}" RENAME "LICENSE-${name}.txt" COMPONENT ${component})
    string(APPEND listing "LICENSE-${name}.txt\t${file}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/third-party-licenses.txt" "${listing}")
endfunction()
