// Backup to file: OpenBackupFile with the existing-file question,
// BackupList for waypoints, routes and track history, BackupSummary for ba.
#pragma once

namespace trelkin {

enum class BackupKind { Waypoints, Routes, Track };

void OpenBackupFile();
void BackupList(BackupKind list);
void BackupSummary();

}  // namespace trelkin
