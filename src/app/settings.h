// Settings file and environment: sizing the line database from
// TrelkinDBLines, loading the settings file and applying its [General]
// keys, settling DBName and DBSection, and locating the description
// database for a restore.
//
// The settings file is the one beside the executable; only when there is
// none there, the first one found in the configuration folders
// (platform/config_folders.h). The description database is looked for in
// the current folder, beside the executable, then in those folders.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exe_path.h"

namespace trelkin {

// Where the program lives: the settings file and the default database
// are looked for beside it.
void SetProgramPath(const ExePath& exe);
// The settings file beside the program (its name plus ".INI", or the
// existing file whose name differs from that only in case).
std::string SettingsFileName();

// Start-up step: reads TrelkinDBLines, sets MaxLines, runs DBInit (50..52).
void SizeLineDatabase();
// Loads the settings file whole and applies [General] (55, 60..65).
void LoadSettingsFile();
// The settings file that was read; empty when none was.
const std::string& SettingsFilePath();
// The file in which the user should name a device: the one read, else the
// one beside the program where its folder is writable, else the user's own.
std::string SettingsFileToName();
// After the command line: DBName and DBSection from [General].
void SettleDBNameAndSection();
// For r with descriptions: loads DBName's DBSection (131..133).
void LocateDescriptionDatabase();
bool DBFound();

// Largest free block as measured for AUTO: min(available memory, 10 blocks).
uint64_t LargestFreeBlock();

}  // namespace trelkin
