#include "operations/outputfile.h"

#include <cerrno>
#include <chrono>

#include "base/exithooks.h"
#include "base/runtimefailure.h"
#include "base/textfile.h"
#include "operations/file_syncer.h"
#include "platform/file_replace.h"
#include "platform/files.h"

namespace trelkin {

namespace {

enum class State {
  NotOpen,
  Reading,      // restore input
  Created,      // a new file made by this run: deleted when abandoned
  Overwriting,  // new content in a temporary file beside the old one
  Direct,       // overwrite of something that is not a regular file (a device)
  Appending,    // an existing file extended at its end
};

// Steps of the place table for the run-time failure line.
constexpr uint16_t kStepWrite = 1;
constexpr uint16_t kStepSync = 2;
constexpr uint16_t kStepWriteNotOpen = 3;
constexpr uint16_t kStepRead = 1;
constexpr uint16_t kStepReadBinary = 2;
constexpr uint16_t kStepReadNotOpen = 3;

constexpr std::size_t kMaxLine = 255;
constexpr char kCtrlZ = 0x1A;
// Written lines reach the kernel at once; they are forced to the medium at
// least this often, so a power loss costs at most the last moment of a list
// and a file system that reports a full disk only on sync is heard from soon.
// The sync runs on the syncer's thread: a slow disk must not keep the main
// thread from draining the serial port's receive ring.
constexpr std::chrono::milliseconds kSyncInterval = std::chrono::seconds(1);

State gState = State::NotOpen;
int gFd = -1;
TextReader gReader;
std::string gPath;    // the name as typed
FileReplacement gReplacement;  // Overwriting: the temporary file and its target
int64_t gGoodSize = 0;     // bytes of complete lines in a regular file
bool gRegularFile = false; // gGoodSize is meaningful
std::chrono::steady_clock::time_point gLastSync;
std::chrono::milliseconds gSyncInterval = kSyncInterval;
int gPendingIoError = 0;

void NoteError(int error) { gPendingIoError = error != 0 ? error : EIO; }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileSyncer gSyncer(SyncData);

void StartWriting(State state, int fd) {
  gState = state;
  gFd = fd;
  gLastSync = std::chrono::steady_clock::now();
  gSyncer.Start(fd);
  int64_t size = 0;
  gRegularFile = RegularFileSize(fd, size);
  gGoodSize = gRegularFile ? size : 0;
}

[[noreturn]] void WriteFailed(uint16_t step) {
  // The syncer gives up the file before anything else: nothing may wait
  // for a slow disk on the way out.
  gSyncer.Abandon();
  NoteError(errno);
  // An appended file keeps its complete lines, never a fragment of one.
  if (gState == State::Appending && gRegularFile) {
    if (!CutFile(gFd, gGoodSize)) {
      // Nothing more can be done for the file; the failure is reported below.
    }
  }
  RunTimeFailureAfterCleanup(kDiskWriteError, FailurePlace::BackupFile, step);
}

// A failed periodic sync ends the run as a failed write does.
void TakeSyncError() {
  const int error = gSyncer.TakeError();
  if (error == 0) return;
  errno = error;
  WriteFailed(kStepSync);
}

// Up to the last two bytes of the file's first size bytes, read through a
// descriptor of its own (the appending one is write-only); empty when the
// file cannot be read, which then counts as properly ended.
std::string TailOf(const std::string& path, int64_t size) {
  const int64_t from = size >= 2 ? size - 2 : 0;
  std::string bytes;
  return ReadAt(path, from, static_cast<std::size_t>(size - from), bytes) ? bytes : std::string();
}

bool IsWriting() {
  return gState == State::Created || gState == State::Overwriting || gState == State::Direct ||
         gState == State::Appending;
}

// Before the file is closed: waits for a periodic sync still running. Its
// failure ends the run as at a write; the final sync need not see it again,
// as a failed write-back is reported to one sync of the file only.
void FinishSyncs() {
  const int error = gSyncer.Finish();
  if (error == 0) return;
  errno = error;
  WriteFailed(kStepSync);
}

void Forget() {
  gSyncer.Abandon();
  gState = State::NotOpen;
  gFd = -1;
  gRegularFile = false;
  gGoodSize = 0;
}

}  // namespace

bool OutputFileExists(const std::string& path) {
  return NameExists(path);
}

bool OutputOpenRead(const std::string& path) {
  if (gState != State::NotOpen) OutputAbandon();
  FileKind kind = FileKind::Missing;
  if (KindOf(path, kind) && kind == FileKind::Folder) {
    NoteError(EISDIR);
    return false;
  }
  if (!gReader.Open(path)) {
    NoteError(errno);
    return false;
  }
  gPath = path;
  gState = State::Reading;
  return true;
}

bool OutputCreate(const std::string& path) {
  if (gState != State::NotOpen) OutputAbandon();
  // O_EXCL: a name that appeared since the existence test is never taken over.
  const int fd = CreateNewFile(path);
  if (fd < 0) {
    NoteError(errno);
    return false;
  }
  gPath = path;
  StartWriting(State::Created, fd);
  return true;
}

bool OutputOverwrite(const std::string& path) {
  if (gState != State::NotOpen) OutputAbandon();
  std::string target;
  if (!ResolveLinks(path, target)) {
    NoteError(errno);
    return false;
  }
  FileKind kind = FileKind::Missing;
  if (!KindOf(target, kind)) {
    NoteError(errno);
    return false;
  }
  const bool exists = kind != FileKind::Missing;
  if (exists && kind != FileKind::Regular) {
    // A device, a pipe and the like have no content to keep: write to it.
    const int fd = OpenForWriting(target, false);
    if (fd < 0) {
      NoteError(errno);
      return false;
    }
    gPath = path;
    StartWriting(State::Direct, fd);
    return true;
  }
  // The old file is replaced only if it could have been rewritten in place.
  if (exists && !MayWrite(target)) {
    NoteError(errno);
    return false;
  }
  if (!gReplacement.Begin(target)) {
    NoteError(errno);
    return false;
  }
  const int fd = gReplacement.Descriptor();
  gPath = path;
  StartWriting(State::Overwriting, fd);
  return true;
}

bool OutputAppend(const std::string& path) {
  if (gState != State::NotOpen) OutputAbandon();
  const int fd = OpenForWriting(path, true);
  if (fd < 0) {
    NoteError(errno);
    return false;
  }
  gPath = path;
  StartWriting(State::Appending, fd);
  if (gRegularFile && gGoodSize > 0) {
    std::string tail = TailOf(path, gGoodSize);
    // A final Ctrl-Z ends a DOS text and is no part of it; sections behind
    // it would be lost to readers that stop there, so it goes.
    if (!tail.empty() && tail.back() == kCtrlZ) {
      if (!CutFile(fd, gGoodSize - 1)) {
        NoteError(errno);
        CloseFile(fd);
        Forget();
        return false;
      }
      --gGoodSize;
      tail.pop_back();
    }
    // A last line without its line end would have the first appended line
    // joined to it, damaging that sentence; end it first (a lone CR needs
    // only its LF).
    if (!tail.empty() && tail.back() != '\n') {
      const std::string end = tail.back() == '\r' ? "\n" : "\r\n";
      if (!WriteAll(fd, end)) {
        NoteError(errno);
        CloseFile(fd);
        Forget();
        return false;
      }
      gGoodSize += static_cast<int64_t>(end.size());
    }
  }
  return true;
}

void OutputWriteLine(const std::string& text) {
  if (!IsWriting()) {
    NoteError(EBADF);
    RunTimeFailureAfterCleanup(kFileNotOpen, FailurePlace::BackupFile, kStepWriteNotOpen);
  }
  TakeSyncError();
  std::string line = text;
  line += "\r\n";
  if (!WriteAll(gFd, line)) WriteFailed(kStepWrite);
  gGoodSize += static_cast<int64_t>(line.size());
  const auto now = std::chrono::steady_clock::now();
  if (now - gLastSync >= gSyncInterval) {
    gSyncer.Request();
    gLastSync = now;
  }
}

void OutputSetSyncForTesting(std::function<bool(int fd)> sync, std::chrono::milliseconds interval) {
  gSyncer.SetSyncFunction(sync ? std::move(sync) : SyncData);
  gSyncInterval = interval;
}

bool OutputReadLine(std::string& line) {
  if (gState != State::Reading) {
    NoteError(EBADF);
    RunTimeFailureAfterCleanup(kFileNotOpen, FailurePlace::RestoreFile, kStepReadNotOpen);
  }
  switch (gReader.ReadLine(line, kMaxLine)) {
    case LineStatus::Ok:
    case LineStatus::TooLong:
      return true;
    case LineStatus::End:
      line.clear();
      return false;
    case LineStatus::Binary:
      // Not a text file: nothing in it may be sent to the unit.
      NoteError(EILSEQ);
      RunTimeFailureAfterCleanup(kDiskReadError, FailurePlace::RestoreFile, kStepReadBinary);
    case LineStatus::ReadError:
      break;
  }
  NoteError(errno);
  RunTimeFailureAfterCleanup(kDiskReadError, FailurePlace::RestoreFile, kStepRead);
}

bool OutputClose() {
  switch (gState) {
    case State::NotOpen:
      return true;
    case State::Reading: {
      const bool ok = gReader.Close();
      if (!ok) NoteError(errno);
      Forget();
      return ok;
    }
    case State::Created:
    case State::Direct:
    case State::Appending: {
      FinishSyncs();
      // A failure keeps the state, so that Report's clean-up still deletes
      // a created file whose content did not reach the disk.
      if (!SyncFile(gFd)) {
        NoteError(errno);
        return false;
      }
      const int fd = gFd;
      gFd = -1;
      if (!CloseFile(fd)) {
        NoteError(errno);
        return false;
      }
      if (gState == State::Created) SyncFolder(FolderOf(gPath));
      Forget();
      return true;
    }
    case State::Overwriting: {
      FinishSyncs();
      const bool ok = gReplacement.Commit();
      if (!ok) NoteError(errno);
      gFd = -1;
      Forget();
      return ok;
    }
  }
  return true;
}

void OutputAbandon() {
  gSyncer.Abandon();
  switch (gState) {
    case State::NotOpen:
      break;
    case State::Reading:
      gReader.Close();
      break;
    case State::Created:
      if (gFd >= 0) CloseFile(gFd);
      RemoveFile(gPath);
      break;
    case State::Overwriting:
      gReplacement.Discard();
      break;
    case State::Direct:
    case State::Appending:
      if (gFd >= 0) CloseFile(gFd);
      break;
  }
  Forget();
}

bool OutputCreated() {
  return gState == State::Created || gState == State::Overwriting || gState == State::Direct;
}

bool Appending() { return gState == State::Appending; }

bool OutputIsOpen() { return gState != State::NotOpen; }

int OutputTakeIoError() {
  const int code = gPendingIoError;
  gPendingIoError = 0;
  return code;
}

}  // namespace trelkin
