// The page's files, built into the program.
//
// How this works: at build time every file of src/ui/web/ (a placeholder
// page while that folder holds none) is written into a generated source as
// bytes (cmake/EmbedWebFiles.cmake), so the program serves its page from
// memory: nothing is read from the disk or fetched from the network, and
// the page is always the one of this build. A request names a file by its
// exact path; nothing else is ever served, so no path can climb out.
#pragma once

#include <string_view>
#include <vector>

namespace trelkin {

struct WebFile {
  std::string_view path;  // "/index.html"
  std::string_view bytes;
};

const std::vector<WebFile>& WebFiles();

// The file at path ("/" is "/index.html"), or null.
const WebFile* FindWebFile(std::string_view path);
// The Content-Type for a file's name.
std::string_view WebFileType(std::string_view path);

}  // namespace trelkin
