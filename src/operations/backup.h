// Backup to file: OpenBackupFile with the existing-file question,
// BackupList for waypoints, routes and track history, BackupSummary for ba.
//
// Each sentence of a list is written as received once its checksum holds.
// One too long to keep (see nmea/receiver.h) is counted instead, once
// however often a handshaking unit sends it again, and a warning after the
// list names the list and the count; the run owner ends the run with
// SentencesTooLong once the file is complete and the unit's modes are off.
#pragma once

#include <cstdint>

#include "base/runsettings.h"
#include "nmea/linkstate.h"

namespace trelkin {

enum class BackupKind { Waypoints, Routes, Track };

// Sentences written per list over the run, and those left out as too long.
struct BackupCounts {
  int32_t waypoints = 0;
  int32_t routes = 0;
  int32_t track = 0;
  int32_t tooLong = 0;  // sentences of any list too long to keep, not written
};

void OpenBackupFile(Session& session);
void BackupList(Session& session, BackupKind list, BackupCounts& counts);
void BackupSummary(const RunSettings& settings, const BackupCounts& counts);

}  // namespace trelkin
