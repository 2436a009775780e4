// OutputFile: the run's one text file, the backup output or the restore input.
//
// States: not open; open for reading (restore input); created (a new file,
// made with O_EXCL, Created); overwriting (Created: the new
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
//
// A run owns one OutputFile (app/run.cpp); the operations reach it through
// the session, and Report's clean-up through the hooks the run registers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/textfile.h"
#include "operations/file_syncer.h"
#include "platform/file_replace.h"

namespace trelkin {

bool OutputFileExists(const std::string& path);  // the path exists at all

class OutputFile {
 public:
  OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool OpenRead(const std::string& path);
  bool Create(const std::string& path);
  bool Overwrite(const std::string& path);
  bool Append(const std::string& path);
  // Writes text + CR LF; a failure is a run-time failure (disk write).
  void WriteLine(const std::string& text);
  // Restore input: next line, cut to 255 characters; false at end of file.
  // A read error is a run-time failure (disk read).
  bool ReadLine(std::string& line);
  // Restore input: back to its first line, for a second reading; false
  // when the file cannot be read again from its start (a pipe).
  bool RewindInput();
  // Normal close at the end of the run (an overwrite is committed here).
  bool Close();
  // Report's clean-up: close, delete or keep as the state says.
  void Abandon();
  bool Created() const;
  bool Appending() const;
  bool IsOpen() const;
  // Replaces the periodic sync (an empty function: the real one) and its
  // interval, for tests of a slow or failing disk.
  void SetSyncForTesting(std::function<bool(int fd)> sync, std::chrono::milliseconds interval);
  // Pending file I/O error code, cleared by reading (termination code line).
  int TakeIoError();

 private:
  enum class State {
    NotOpen,
    Reading,      // restore input
    Created,      // a new file made by this run: deleted when abandoned
    Overwriting,  // new content in a temporary file beside the old one
    Direct,       // overwrite of something that is not a regular file (a device)
    Appending,    // an existing file extended at its end
  };

  void NoteError(int error);
  void StartWriting(State state, int fd);
  [[noreturn]] void WriteFailed(uint16_t step);
  void TakeSyncError();
  bool IsWriting() const;
  void FinishSyncs();
  void Forget();

  State state_ = State::NotOpen;
  int fd_ = -1;
  TextReader reader_;
  std::string path_;          // the name as typed
  std::string lineBuffer_;    // WriteLine's line with its end; kept, so that a line costs no allocation
  FileReplacement replacement_;  // Overwriting: the temporary file and its target
  int64_t goodSize_ = 0;      // bytes of complete lines in a regular file
  bool regularFile_ = false;  // goodSize_ is meaningful
  std::chrono::steady_clock::time_point lastSync_;
  std::chrono::milliseconds syncInterval_;
  int pendingIoError_ = 0;
  FileSyncer syncer_;
};

}  // namespace trelkin
