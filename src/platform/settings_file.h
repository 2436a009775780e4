// Which settings file a program reads.
//
// How this works: TRELKIN_SETTINGS, when it is set and not empty, names
// the one file to read, used exactly as written (a relative name from the
// current folder): no other place is looked in, and when that file is not
// there none is read. Otherwise the program's name with ".INI" beside the
// program (the existing file whose name differs from that only in case),
// and only when there is none there, the first such file in the
// configuration folders (config_folders.h), most personal first. A name
// counts as there when it leads to something (a link that leads nowhere
// does not).
#pragma once

#include <string>
#include <vector>

#include "platform/exe_path.h"

namespace trelkin {

// The variable a front end sets to hand a program a settings file of its own.
inline constexpr const char* kSettingsFileVariable = "TRELKIN_SETTINGS";

enum class SettingsPlace { Named, Beside, Folder };

struct SettingsFileChoice {
  SettingsPlace place = SettingsPlace::Beside;
  // The file to read. When no place has one: the named file, else the one
  // beside the program.
  std::string path;
  bool found = false;  // the file is there
};

// named: the variable's value ("" when unset); folders: the configuration
// folders in their order.
SettingsFileChoice ChooseSettingsFile(const ExePath& program, const std::string& named,
                                      const std::vector<std::string>& folders);

// The value of TRELKIN_SETTINGS; empty when it is not set.
std::string NamedSettingsFile();

}  // namespace trelkin
