// OutputFile: the run's one text file, the backup output or the restore input.
//
// States: not open; open for reading (restore input); created (a new file,
// made with O_EXCL, OutputCreated); overwriting (OutputCreated: the new
// content goes to a temporary file in the same folder as the file the name
// finally points to, with its owner and permission bits, and replaces it
// only when the run ends well: fsync, rename, fsync of the folder; a name
// that is not a regular file, such as a device, is written directly);
// appending (Appending: a final Ctrl-Z end mark is dropped and an unended
// last line is ended first, so no old sentence is joined to a new line).
// Lines are written with CR LF straight to the kernel, one write per line,
// and synced at least once a second by the file's syncer, on a thread of its
// own, so that a slow disk never delays the reading of the unit; a failed
// sync ends the run at the next write or at the close. Closing waits for a
// sync in flight, abandoning never does.
// Report abandons the file: a created file is deleted, an overwrite's
// temporary file is removed and the old file stays untouched, an appended
// file keeps its complete lines. A failed write or read ends the run as a
// run-time failure after that clean-up and the unit's modes-off.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace trelkin {

bool OutputFileExists(const std::string& path);  // the path exists at all
bool OutputOpenRead(const std::string& path);
bool OutputCreate(const std::string& path);
bool OutputOverwrite(const std::string& path);
bool OutputAppend(const std::string& path);
// Writes text + CR LF; a failure is a run-time failure (disk write).
void OutputWriteLine(const std::string& text);
// Restore input: next line, cut to 255 characters; false at end of file.
// A read error is a run-time failure (disk read).
bool OutputReadLine(std::string& line);
// Normal close at the end of the run (an overwrite is committed here).
bool OutputClose();
// Report's clean-up: close, delete or keep as the state says.
void OutputAbandon();
bool OutputCreated();
bool Appending();
bool OutputIsOpen();
// Replaces the periodic sync (an empty function: the real one) and its
// interval, for tests of a slow or failing disk.
void OutputSetSyncForTesting(std::function<bool(int fd)> sync, std::chrono::milliseconds interval);
// Pending file I/O error code, cleared by reading (termination code line).
int OutputTakeIoError();

}  // namespace trelkin
