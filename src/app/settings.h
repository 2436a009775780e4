// Settings file and environment: sizing the line database from
// TrelkinDBLines, loading the settings file beside the executable and
// applying its [General] keys, settling DBName and DBSection, and locating
// the description database for a restore.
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
// After the command line: DBName and DBSection from [General].
void SettleDBNameAndSection();
// For r with descriptions: loads DBName's DBSection (131..133).
void LocateDescriptionDatabase();
bool DBFound();

// Largest free block as measured for AUTO: min(available memory, 10 blocks).
uint64_t LargestFreeBlock();

}  // namespace trelkin
