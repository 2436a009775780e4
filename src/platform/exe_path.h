// The program's own location, and names looked up ignoring case.
//
// How this works: the running executable's real path comes from the
// kernel where it says it, otherwise from argv[0] (searched along PATH
// when it names no folder). The name is split at its last dot (a leading
// dot is part of the name).
#pragma once

#include <string>

namespace trelkin {

struct ExePath {
  std::string dir;                // with trailing "/", or empty
  std::string name = "trelkin";  // without extension
  std::string ext;                // ".exe" or empty
};

ExePath FindExePath(const char* argv0);

// dir + name if that exists; else dir + the smallest entry of dir whose
// name equals name ignoring ASCII case; else dir + name.
std::string FindCaseInsensitive(const std::string& dir, const std::string& name);

}  // namespace trelkin
