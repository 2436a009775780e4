# cpp-httplib and nlohmann-json for the Windows cross build of trelkin-ui.
# Debian's libcpp-httplib is a library for the build machine; its source
# package carries the single header httplib.h, which scripts/debian-source.sh
# fetches (the version the Linux build links, with Debian's patches) into
# the cache folder, once; later configures find it there. nlohmann-json is
# headers only: the build machine's are used through a folder that holds a
# link to them alone. This defines the target trelkin_http and registers
# both licences for the packages, or, where the source package cannot be
# fetched, says that trelkin-ui.exe is skipped and defines nothing.
set(TRELKIN_NLOHMANN_INCLUDE /usr/include CACHE PATH "Folder holding nlohmann/json.hpp")
if(NOT EXISTS ${TRELKIN_NLOHMANN_INCLUDE}/nlohmann/json.hpp)
  message(WARNING "SKIPPING trelkin-ui.exe: nlohmann/json.hpp not found (Debian: nlohmann-json3-dev)")
  return()
endif()
if(DEFINED ENV{TRELKIN_CACHE})
  set(trelkin_cache $ENV{TRELKIN_CACHE})
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(trelkin_cache $ENV{XDG_CACHE_HOME}/trelkin)
else()
  set(trelkin_cache $ENV{HOME}/.cache/trelkin)
endif()
set(trelkin_httplib ${trelkin_cache}/src/cpp-httplib)
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/debian-source.sh --same-upstream libcpp-httplib-dev installed
          ${trelkin_httplib}
  RESULT_VARIABLE trelkin_httplib_rc
  OUTPUT_VARIABLE trelkin_httplib_out
  ERROR_VARIABLE trelkin_httplib_err
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(trelkin_httplib_rc EQUAL 2)
  message(WARNING "SKIPPING trelkin-ui.exe: cpp-httplib's source cannot be fetched here.\n${trelkin_httplib_err}")
  return()
elseif(NOT trelkin_httplib_rc EQUAL 0 OR NOT EXISTS ${trelkin_httplib}/httplib.h)
  message(FATAL_ERROR "scripts/debian-source.sh failed for cpp-httplib (${trelkin_httplib_rc}):\n${trelkin_httplib_err}")
endif()

set(nlohmann_root ${CMAKE_BINARY_DIR}/include/nlohmann-json)
file(MAKE_DIRECTORY ${nlohmann_root})
if(NOT EXISTS ${nlohmann_root}/nlohmann)
  file(CREATE_LINK ${TRELKIN_NLOHMANN_INCLUDE}/nlohmann ${nlohmann_root}/nlohmann SYMBOLIC)
endif()
add_library(trelkin_http INTERFACE)
target_include_directories(trelkin_http SYSTEM INTERFACE ${trelkin_httplib} ${nlohmann_root})
target_link_libraries(trelkin_http INTERFACE ws2_32)
trelkin_third_party_license(NAME cpp-httplib FILE ${trelkin_httplib}/debian/copyright)
trelkin_third_party_license(NAME nlohmann-json FILE /usr/share/doc/nlohmann-json3-dev/copyright)
