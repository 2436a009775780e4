// Settings file and environment: sizing the line database from
// TrelkinDBLines, loading the settings file and applying its [General]
// keys, settling DBName and DBSection, and locating the description
// database for a restore.
//
// The settings file is the one TRELKIN_SETTINGS names, else the one beside
// the executable; only when there is none there, the first one found in
// the configuration folders (platform/settings_file.h). The description
// database is looked for in the current folder, beside the executable,
// then in those folders, whatever the variable says.
#pragma once

#include <cstdint>
#include <string>

#include "base/runsettings.h"
#include "linedb/linedb.h"
#include "platform/exe_path.h"

namespace trelkin {

// The settings file beside the program (its name plus ".INI", or the
// existing file whose name differs from that only in case). The default
// database is looked for beside the program too.
std::string SettingsFileName(const ExePath& program);

// Start-up step: reads TrelkinDBLines, sets MaxLines, runs Init (50..52).
void SizeLineDatabase(LineDatabase& db);
// Loads the settings file whole and applies [General] (55, 60..65).
void LoadSettingsFile(LineDatabase& db, RunSettings& s, const ExePath& program);
// The file in which the user should name a device: the one read, else the
// one named, else the one beside the program where its folder is writable,
// else the user's own.
std::string SettingsFileToName(const RunSettings& s, const ExePath& program);
// After the command line: DBName and DBSection from [General].
void SettleDBNameAndSection(const LineDatabase& db, RunSettings& s, const ExePath& program);
// For r with descriptions: loads DBName's DBSection (131..133); true when
// loaded (a database that is not found ends the run).
bool LocateDescriptionDatabase(LineDatabase& db, const RunSettings& s, const ExePath& program);

// Largest free block as measured for AUTO: min(available memory, 10 blocks).
uint64_t LargestFreeBlock();

}  // namespace trelkin
