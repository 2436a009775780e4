/*
 * Finds a built-in file by its exact path and derives its Content-Type from the ending of the name
 * alone.
 */
#include "ui/web_assets.h"

namespace trelkin {

namespace {

bool EndsWith(std::string_view s, std::string_view end) {
  // The size test comes first because the subtraction would wrap for a name shorter than the
  // ending.
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

const WebFile* FindWebFile(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (const WebFile& file : WebFiles())
    if (file.path == path) return &file;
  return nullptr;
}

std::string_view WebFileType(std::string_view path) {
  struct Type {
    std::string_view ending, type;
  };
  // Each ending includes its dot, so "/a.mjs" does not match ".js" and the order of entries does
  // not matter.
  static constexpr Type types[] = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},              {".png", "image/png"},
      {".ico", "image/x-icon"},               {".json", "application/json; charset=utf-8"},
      {".woff2", "font/woff2"},               {".txt", "text/plain; charset=utf-8"},
  };
  for (const Type& t : types)
    if (EndsWith(path, t.ending)) return t.type;
  // The comparison heeds case, so "/A.PNG" ends here too.
  return "application/octet-stream";
}

}  // namespace trelkin
