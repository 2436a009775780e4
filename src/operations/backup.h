// Backup to file: OpenBackupFile with the existing-file question,
// BackupList for waypoints, routes and track history, BackupSummary for ba.
#pragma once

#include <cstdint>

#include "base/runsettings.h"
#include "nmea/linkstate.h"

namespace trelkin {

enum class BackupKind { Waypoints, Routes, Track };

// Sentences written per list over the run.
struct BackupCounts {
  int32_t waypoints = 0;
  int32_t routes = 0;
  int32_t track = 0;
};

void OpenBackupFile(Session& session);
void BackupList(Session& session, BackupKind list, BackupCounts& counts);
void BackupSummary(const RunSettings& settings, const BackupCounts& counts);

}  // namespace trelkin
