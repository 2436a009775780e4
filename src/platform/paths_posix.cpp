// Path names on POSIX: '/' alone separates.
#include <cstdlib>

#include "platform/paths.h"

namespace trelkin {

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at 0 would leave an empty name, so the root is returned instead.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A trailing slash gives an empty name: "dir/" yields "".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string TemporaryFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset.
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace trelkin
