// Settings file and environment: sizing the line database from
// TrelkinDBLines, loading the settings file beside the executable and
// applying its [General] keys, settling DBName and DBSection, and locating
// the description database for a restore.
#pragma once

#include <cstdint>

namespace trelkin {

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
