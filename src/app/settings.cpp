#include "app/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/console.h"
#include "platform/exe_path.h"
#include "base/numbers.h"
#include "base/runsettings.h"
#include "base/text.h"
#include "linedb/linedb.h"
#include "platform/config_folders.h"
#include "platform/settings_file.h"

namespace trelkin {

namespace {

constexpr const char* kGeneral = "General";
constexpr uint64_t kAutoBlockBytes = 65528;
constexpr uint64_t kAutoMaxBlocks = 10;
constexpr int32_t kDefaultLines = 1050;


// The load failed because the file could not be opened. Only the text's
// opening counts: the file name it quotes may hold any words.
bool NotOpen(const std::string& error) { return error.rfind("Could not open file ", 0) == 0; }

bool FlagValue(std::string value) {
  UpperCase(value);
  return (!value.empty() && (value[0] == '1' || value[0] == 'Y')) || value == "ON";
}

// Integer key in [low, high]; the range applies to the whole value read.
bool IntegerKey(const LineDatabase& db, const char* key, int64_t low, int64_t high, int64_t& out, bool& present) {
  std::string value;
  present = db.Get(kGeneral, key, value);
  if (!present) return true;
  int64_t n = 0;
  if (!ParseInteger(value, n) || n < low || n > high) return false;
  out = n;
  return true;
}

void ApplyGeneralKeys(const LineDatabase& db, RunSettings& s) {
  std::string value;
  int64_t n = 0;
  bool present = false;

  if (!IntegerKey(db, "Verbose", 0, 9, n, present)) Fail(ExitCode::IniVerbose);
  if (present) {
    s.Verbose = static_cast<uint8_t>(n);
    SetVerbosity(s.Verbose);
  }

  if (db.Get(kGeneral, "Port", value)) {
    UpperCase(value);
    if (value.rfind("COM", 0) != 0)
      Fail(ExitCode::IniPortNotCom);
    else if (value.size() < 4 || value[3] < '1' || value[3] > '6')
      Fail(ExitCode::IniPortRange);
    else
      s.Port = static_cast<uint8_t>(value[3] - '1');
  }

  if (db.Get(kGeneral, "Handshake", value)) s.Handshake = FlagValue(value);
  if (db.Get(kGeneral, "TransferMode", value)) s.TransferMode = FlagValue(value);

  if (db.Get(kGeneral, "Timeout", value)) {
    double seconds = 0.0;
    if (!ParseReal(value, seconds) || !(seconds >= 0.0 && seconds <= 3600.0))
      Fail(ExitCode::IniTimeout);
    s.Timeout = seconds;
  }

  if (!IntegerKey(db, "Retries", 0, 1000, n, present)) Fail(ExitCode::IniRetries);
  if (present) s.Retries = static_cast<uint16_t>(n);
  if (!IntegerKey(db, "Hash", 0, 5000, n, present)) Fail(ExitCode::IniHash, {"Hash"});
  if (present) s.Hash = static_cast<uint16_t>(n);
  if (!IntegerKey(db, "HashFactor", 0, 5000, n, present))
    Fail(ExitCode::IniHash, {"HashFactor"});
  if (present) s.HashFactor = static_cast<uint16_t>(n);

  if (db.Get(kGeneral, "DisableBoot", value)) s.DisableBoot = FlagValue(value);
  if (db.Get(kGeneral, "DisableBreak", value)) s.DisableBreak = FlagValue(value);
  if (db.Get(kGeneral, "DisableCtrlC", value)) s.DisableCtrlC = FlagValue(value);
}

uint64_t MemoryAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb) {
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kb * 1024;
  }
#ifdef _SC_AVPHYS_PAGES
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
#endif
  return 0;
}

}  // namespace

uint64_t LargestFreeBlock() { return std::min(MemoryAvailable(), kAutoMaxBlocks * kAutoBlockBytes); }

void SizeLineDatabase(LineDatabase& db) {
  const char* raw = std::getenv("TrelkinDBLines");
  if (raw == nullptr) raw = std::getenv("TRELKINDBLINES");
  std::string value = raw != nullptr ? raw : "";
  UpperCase(value);
  const bool given = !value.empty();
  int32_t lines = 0;
  if (value == "AUTO") {
    const uint64_t m = LargestFreeBlock();
    ConsoleLine(" Trelkin has " + std::to_string(m / 1024) + "kB for DataBase available.");
    const uint64_t rest = m % kAutoBlockBytes;
    const uint64_t computed =
        (m / kAutoBlockBytes) * kDBBlockLines + (rest >= 8 ? (rest - 8) / (kDBLineLength + 1) : 0);
    lines = static_cast<int32_t>(std::min<uint64_t>(computed, INT32_MAX));
    ConsoleLine(" Maximum DB-Lines auto-set to " + std::to_string(lines) + ".");
  } else if (given) {
    int64_t n = 0;
    if (!ParseInteger(value, n) || n < 50)
      Fail(ExitCode::DBLinesIllegal);
    lines = static_cast<int32_t>(n);
  }
  if (lines == 0) lines = kDefaultLines;
  db.SetMaxLines(lines);
  if (!db.Init()) {
    if (given)
      Fail(ExitCode::DBLinesTooHigh);
    Fail(ExitCode::DBLowMemory);
  }
}

std::string SettingsFileName(const ExePath& program) {
  return FindCaseInsensitive(program.dir, program.name + ".INI");
}

void LoadSettingsFile(LineDatabase& db, RunSettings& s, const ExePath& program) {
  // The file the environment names, else beside the program first, and
  // only when there is none there, the configuration folders; the first
  // file found is used whole.
  const SettingsFileChoice choice = ChooseSettingsFile(program, NamedSettingsFile(), ConfigFolders());
  if (choice.place == SettingsPlace::Named) s.SettingsNamed = choice.path;
  // A device path (a /dev/serial/by-id/ name, say) may be longer than any
  // other line, but only as the Device= of a port's section.
  LongValueRule devices{"Device", {}, kMaxDeviceName};
  for (uint8_t port = 0; port < kPortCount; ++port) devices.sections.push_back(PortName(port));
  if (!db.Load(choice.path, "", &devices)) {
    if (NotOpen(db.Error())) {
      Warn((choice.place == SettingsPlace::Beside ? program.dir + program.name + ".INI" : choice.path) +
           " not present.");
      return;
    }
    Fail(ExitCode::SettingsUnloadable, {db.Error()});
  }
  s.SettingsPath = choice.path;
  s.SettingsBeside = choice.place == SettingsPlace::Beside;
  ApplyGeneralKeys(db, s);
}

std::string SettingsFileToName(const RunSettings& s, const ExePath& program) {
  if (!s.SettingsPath.empty()) return s.SettingsPath;
  if (!s.SettingsNamed.empty()) return s.SettingsNamed;
  const std::string beside = SettingsFileName(program);
  const std::vector<std::string> folders = ConfigFolders();
  // A folder the user cannot write to, like /usr/bin, is no place to
  // suggest; the user's own configuration folder is.
  if (CanWriteFolder(program.dir) || folders.empty()) return beside;
  return folders.front() + "trelkin.ini";
}

void SettleDBNameAndSection(const LineDatabase& db, RunSettings& s, const ExePath& program) {
  std::string value;
  // Said here, where -v is known, and only for a file other than the one
  // found beside the program, whose place the user might not expect.
  if (!s.SettingsBeside && !s.SettingsPath.empty()) Trace("Settings read from " + s.SettingsPath + ".", 2);
  if (s.DBName.empty()) {
    // The composed default is looked up ignoring case; a name the user
    // gave is used exactly.
    s.DBName = program.name + ".DB";
    s.DBNameIsDefault = true;
    // A path, used whole: a cut path would name another file.
    if (db.Get(kGeneral, "DBName", value)) {
      s.DBName = value;
      s.DBNameIsDefault = false;
    }
  }
  if (!s.SectionGiven && db.Get(kGeneral, "DBSection", value)) s.DBSection = Bounded(value, kMaxSectionLength);
}

bool LocateDescriptionDatabase(LineDatabase& db, const RunSettings& s, const ExePath& program) {
  bool found = false;
  const std::string foundText = "Found " + s.DBName + ", Section " + s.DBSection;

  const std::string here = s.DBNameIsDefault ? FindCaseInsensitive("", s.DBName) : s.DBName;
  if (db.Load(here, s.DBSection)) {
    Trace(foundText + " in current directory.", 2);
    found = true;
  }
  if (!db.Error().empty() && !NotOpen(db.Error())) Fail(ExitCode::DatabaseHereUnloadable, {db.Error()});

  // An absolute name names one file only; ExeDir in front of it would name
  // another one.
  if (!found && !s.DBName.empty() && s.DBName[0] != '/') {
    const std::string home =
        s.DBNameIsDefault ? FindCaseInsensitive(program.dir, s.DBName) : program.dir + s.DBName;
    if (db.Load(home, s.DBSection)) {
      Trace(foundText + " in home directory.", 2);
      found = true;
    }
    if (!db.Error().empty() && !NotOpen(db.Error())) Fail(ExitCode::DatabaseHomeUnloadable, {db.Error()});
    // Then the configuration folders, as for the settings file.
    for (const std::string& folder : ConfigFolders()) {
      if (found) break;
      const std::string path = s.DBNameIsDefault ? FindCaseInsensitive(folder, s.DBName) : folder + s.DBName;
      if (db.Load(path, s.DBSection)) {
        Trace(foundText + " in " + folder.substr(0, folder.size() - 1) + ".", 2);
        found = true;
      }
      if (!db.Error().empty() && !NotOpen(db.Error())) Fail(ExitCode::DatabaseHomeUnloadable, {db.Error()});
    }
  }

  if (!found)
    Fail(ExitCode::NoDatabase, {s.DBName});
  return true;
}


}  // namespace trelkin
