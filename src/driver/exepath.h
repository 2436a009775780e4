// The program's own location: ExeDir (with trailing "/"), ExeName, ExeExt,
// from the running executable's real path. Also the case-insensitive lookup
// of names the program composes itself (TRELKIN.INI, trelkin.db ...).
#pragma once

#include <string>

namespace trelkin {

void ExePathInit(const char* argv0);
const std::string& ExeDir();
const std::string& ExeName();
const std::string& ExeExt();

// dir + name if that exists; else dir + the first entry of dir whose name
// equals name ignoring ASCII case; else dir + name.
std::string FindCaseInsensitive(const std::string& dir, const std::string& name);

}  // namespace trelkin
