# Writes a C++ source holding the given files' bytes, for the web app's
# page to be served from the program itself (src/ui/web_assets.h).
#   cmake -DROOT=<folder> -DOUT=<file.cpp> -DFILES=<a;b;...> -P EmbedWebFiles.cmake
# Each file is served under its path below ROOT, with "/" in front.
set(body "")
set(table "")
set(n 0)
foreach(file ${FILES})
  file(RELATIVE_PATH rel ${ROOT} ${file})
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Lines of a sane length for the compiler's messages.
  string(REGEX REPLACE "(('[^']*',){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const char k${n}[] = {${bytes}'\\0'};\n")
  string(APPEND table "      {\"/${rel}\", std::string_view(k${n}, ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(text "// Generated at build time by cmake/EmbedWebFiles.cmake from the page's files.
#include \"ui/web_assets.h\"

namespace trelkin {

namespace {

${body}
}  // namespace

const std::vector<WebFile>& WebFiles() {
  static const std::vector<WebFile> files = {
${table}  };
  return files;
}

}  // namespace trelkin
")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
