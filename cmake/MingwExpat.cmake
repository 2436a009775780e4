# expat for the Windows cross build. Debian packages expat for the build
# machine only, so scripts/mingw-expat.sh builds a static libexpat.a from
# Debian's source package of the version the Linux build links, into a
# prefix in the cache folder, once; later configures find it there. This
# defines the target expat::expat (with XML_STATIC for its users) and
# registers expat's copyright for the packages, or, where the source
# package cannot be fetched, says that the GPX program is skipped and
# defines nothing.
execute_process(
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/mingw-expat.sh
  RESULT_VARIABLE trelkin_expat_rc
  OUTPUT_VARIABLE trelkin_expat_out
  ERROR_VARIABLE trelkin_expat_err
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
if(trelkin_expat_rc EQUAL 2)
  message(WARNING "SKIPPING trelkin-gpx.exe: expat for Windows cannot be built here.\n${trelkin_expat_err}")
  return()
elseif(NOT trelkin_expat_rc EQUAL 0)
  message(FATAL_ERROR "scripts/mingw-expat.sh failed (${trelkin_expat_rc}):\n${trelkin_expat_err}")
endif()
string(REPLACE "\n" ";" trelkin_expat_out "${trelkin_expat_out}")
list(GET trelkin_expat_out -2 trelkin_expat_versions)
list(GET trelkin_expat_out -1 trelkin_expat_prefix)
separate_arguments(trelkin_expat_versions UNIX_COMMAND "${trelkin_expat_versions}")
list(GET trelkin_expat_versions 1 trelkin_expat_built)
list(GET trelkin_expat_versions 2 trelkin_expat_linux)
if(NOT trelkin_expat_built STREQUAL trelkin_expat_linux)
  # Said at every configure: the Windows programs lack the Linux build's
  # later Debian patches of the same upstream release.
  message(WARNING "trelkin-gpx.exe links expat ${trelkin_expat_built}: the archive has no source of "
    "${trelkin_expat_linux}, the version the Linux build links, so the Windows build lacks that "
    "revision's patches. It is built again from ${trelkin_expat_linux} once the archive has it "
    "and the cache folder (~/.cache/trelkin, or TRELKIN_CACHE) is removed.")
endif()
find_package(expat 2 CONFIG REQUIRED PATHS "${trelkin_expat_prefix}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
trelkin_third_party_license(NAME expat FILE "${trelkin_expat_prefix}/share/doc/expat/copyright")
