// OutputFile: the run's one text file, the backup output or the restore input.
//
// States: not open; open for reading (restore input); created (a new file,
// OutputCreated); overwriting (OutputCreated: the new content goes to a
// temporary file in the same folder that replaces the old file only when the
// run ends well: fsync, then rename); appending (Appending). Report abandons
// it: a created file is deleted, an overwrite's temporary file is removed
// and the old file stays untouched, an appended file keeps what was written.
// A failed write ends the run as a run-time failure after that clean-up.
#pragma once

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
// Pending file I/O error code, cleared by reading (termination code line).
int OutputTakeIoError();

}  // namespace trelkin
