// Path names in the platform's terms, for placing files beside others and
// naming them.
//
// How this works: a name is split at its last separator, '/' on POSIX and
// '\' or '/' on Windows, where a drive's root ("C:\") and a drive alone
// ("C:", its current folder) are never split. Names are UTF-8 and are not
// looked up: nothing here touches the file system.
#pragma once

#include <string>

namespace trelkin {

// The folder a path's file is in: "." for a bare name, the root for a file
// in the root ("dir/x" -> "dir", "x" -> ".", "/x" -> "/").
std::string ParentFolder(const std::string& path);
// The file's own name, the part after the last separator.
std::string BaseName(const std::string& path);
// The folder for temporary files: $TMPDIR, else /tmp, on POSIX; the user's
// temporary folder on Windows. Without a separator at its end.
std::string TemporaryFolder();

}  // namespace trelkin
