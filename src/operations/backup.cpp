#include "operations/backup.h"
// Placeholder bodies; the backup is being written.
namespace trelkin {
void OpenBackupFile() {}
void BackupList(BackupKind) {}
void BackupSummary() {}
}  // namespace trelkin
