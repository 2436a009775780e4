/*
 * Walks the candidate places in order of preference and returns the first that leads somewhere,
 * tagged with the kind of place it came from.
 */
#include "platform/settings_file.h"

#include "platform/files.h"
#include "platform/front_end_channel.h"

namespace trelkin {

namespace {

bool LeadsSomewhere(const std::string& path) {
  // Starting at Missing means a path counts as absent if KindOf leaves kind untouched.
  FileKind kind = FileKind::Missing;
  KindOf(path, kind);
  return kind != FileKind::Missing;
}

}  // namespace

SettingsFileChoice ChooseSettingsFile(const ExePath& program, const std::string& named,
                                      const std::vector<std::string>& folders) {
  if (!named.empty()) return {SettingsPlace::Named, named, LeadsSomewhere(named)};
  const std::string name = program.name + ".INI";
  // Kept beyond the check below, since it is also the path returned when no folder has the file.
  const std::string beside = FindCaseInsensitive(program.dir, name);
  if (LeadsSomewhere(beside)) return {SettingsPlace::Beside, beside, true};
  for (const std::string& folder : folders) {
    const std::string candidate = FindCaseInsensitive(folder, name);
    if (LeadsSomewhere(candidate)) return {SettingsPlace::Folder, candidate, true};
  }
  return {SettingsPlace::Beside, beside, false};
}

std::string NamedSettingsFile() { return EnvironmentText(kSettingsFileVariable); }

}  // namespace trelkin
