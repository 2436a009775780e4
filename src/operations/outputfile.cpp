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

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Up to the last two bytes of the file's first size bytes, read through a
// descriptor of its own (the appending one is write-only); empty when the
// file cannot be read, which then counts as properly ended.
std::string TailOf(const std::string& path, int64_t size) {
  const int64_t from = size >= 2 ? size - 2 : 0;
  std::string bytes;
  return ReadAt(path, from, static_cast<std::size_t>(size - from), bytes) ? bytes : std::string();
}

}  // namespace

OutputFile::OutputFile() : syncInterval_(kSyncInterval), syncer_(SyncData) {}

void OutputFile::NoteError(int error) { pendingIoError_ = error != 0 ? error : EIO; }

void OutputFile::StartWriting(State state, int fd) {
  state_ = state;
  fd_ = fd;
  lastSync_ = std::chrono::steady_clock::now();
  syncer_.Start(fd);
  int64_t size = 0;
  regularFile_ = RegularFileSize(fd, size);
  goodSize_ = regularFile_ ? size : 0;
}

[[noreturn]] void OutputFile::WriteFailed(uint16_t step) {
  // The syncer gives up the file before anything else: nothing may wait
  // for a slow disk on the way out.
  syncer_.Abandon();
  NoteError(errno);
  // An appended file keeps its complete lines, never a fragment of one.
  if (state_ == State::Appending && regularFile_) {
    if (!CutFile(fd_, goodSize_)) {
      // Nothing more can be done for the file; the failure is reported below.
    }
  }
  RunTimeFailureAfterCleanup(kDiskWriteError, FailurePlace::BackupFile, step);
}

// A failed periodic sync ends the run as a failed write does.
void OutputFile::TakeSyncError() {
  const int error = syncer_.TakeError();
  if (error == 0) return;
  errno = error;
  WriteFailed(kStepSync);
}

bool OutputFile::IsWriting() const {
  return state_ == State::Created || state_ == State::Overwriting || state_ == State::Direct ||
         state_ == State::Appending;
}

// Before the file is closed: waits for a periodic sync still running. Its
// failure ends the run as at a write; the final sync need not see it again,
// as a failed write-back is reported to one sync of the file only.
void OutputFile::FinishSyncs() {
  const int error = syncer_.Finish();
  if (error == 0) return;
  errno = error;
  WriteFailed(kStepSync);
}

void OutputFile::Forget() {
  syncer_.Abandon();
  state_ = State::NotOpen;
  fd_ = -1;
  regularFile_ = false;
  goodSize_ = 0;
}

bool OutputFileExists(const std::string& path) {
  return NameExists(path);
}

bool OutputFile::OpenRead(const std::string& path) {
  if (state_ != State::NotOpen) Abandon();
  FileKind kind = FileKind::Missing;
  if (KindOf(path, kind) && kind == FileKind::Folder) {
    NoteError(EISDIR);
    return false;
  }
  if (!reader_.Open(path)) {
    NoteError(errno);
    return false;
  }
  path_ = path;
  state_ = State::Reading;
  return true;
}

bool OutputFile::Create(const std::string& path) {
  if (state_ != State::NotOpen) Abandon();
  // O_EXCL: a name that appeared since the existence test is never taken over.
  const int fd = CreateNewFile(path);
  if (fd < 0) {
    NoteError(errno);
    return false;
  }
  path_ = path;
  StartWriting(State::Created, fd);
  return true;
}

bool OutputFile::Overwrite(const std::string& path) {
  if (state_ != State::NotOpen) Abandon();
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
    path_ = path;
    StartWriting(State::Direct, fd);
    return true;
  }
  // The old file is replaced only if it could have been rewritten in place.
  if (exists && !MayWrite(target)) {
    NoteError(errno);
    return false;
  }
  if (!replacement_.Begin(target)) {
    NoteError(errno);
    return false;
  }
  const int fd = replacement_.Descriptor();
  path_ = path;
  StartWriting(State::Overwriting, fd);
  return true;
}

bool OutputFile::Append(const std::string& path) {
  if (state_ != State::NotOpen) Abandon();
  const int fd = OpenForWriting(path, true);
  if (fd < 0) {
    NoteError(errno);
    return false;
  }
  path_ = path;
  StartWriting(State::Appending, fd);
  if (regularFile_ && goodSize_ > 0) {
    std::string tail = TailOf(path, goodSize_);
    // A final Ctrl-Z ends a DOS text and is no part of it; sections behind
    // it would be lost to readers that stop there, so it goes.
    if (!tail.empty() && tail.back() == kCtrlZ) {
      if (!CutFile(fd, goodSize_ - 1)) {
        NoteError(errno);
        CloseFile(fd);
        Forget();
        return false;
      }
      --goodSize_;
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
      goodSize_ += static_cast<int64_t>(end.size());
    }
  }
  return true;
}

void OutputFile::WriteLine(const std::string& text) {
  if (!IsWriting()) {
    NoteError(EBADF);
    RunTimeFailureAfterCleanup(kFileNotOpen, FailurePlace::BackupFile, kStepWriteNotOpen);
  }
  TakeSyncError();
  lineBuffer_.assign(text);
  lineBuffer_ += "\r\n";
  if (!WriteAll(fd_, lineBuffer_)) WriteFailed(kStepWrite);
  goodSize_ += static_cast<int64_t>(lineBuffer_.size());
  const auto now = std::chrono::steady_clock::now();
  if (now - lastSync_ >= syncInterval_) {
    syncer_.Request();
    lastSync_ = now;
  }
}

void OutputFile::SetSyncForTesting(std::function<bool(int fd)> sync, std::chrono::milliseconds interval) {
  syncer_.SetSyncFunction(sync ? std::move(sync) : SyncData);
  syncInterval_ = interval;
}

bool OutputFile::RewindInput() { return state_ == State::Reading && reader_.Rewind(); }

bool OutputFile::ReadLine(std::string& line) {
  if (state_ != State::Reading) {
    NoteError(EBADF);
    RunTimeFailureAfterCleanup(kFileNotOpen, FailurePlace::RestoreFile, kStepReadNotOpen);
  }
  switch (reader_.ReadLine(line, kMaxLine)) {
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

bool OutputFile::Close() {
  switch (state_) {
    case State::NotOpen:
      return true;
    case State::Reading: {
      const bool ok = reader_.Close();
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
      if (!SyncFile(fd_)) {
        NoteError(errno);
        return false;
      }
      const int fd = fd_;
      fd_ = -1;
      if (!CloseFile(fd)) {
        NoteError(errno);
        return false;
      }
      if (state_ == State::Created) SyncFolder(FolderOf(path_));
      Forget();
      return true;
    }
    case State::Overwriting: {
      FinishSyncs();
      const bool ok = replacement_.Commit();
      if (!ok) NoteError(errno);
      fd_ = -1;
      Forget();
      return ok;
    }
  }
  return true;
}

void OutputFile::Abandon() {
  syncer_.Abandon();
  switch (state_) {
    case State::NotOpen:
      break;
    case State::Reading:
      reader_.Close();
      break;
    case State::Created:
      if (fd_ >= 0) CloseFile(fd_);
      RemoveFile(path_);
      break;
    case State::Overwriting:
      replacement_.Discard();
      break;
    case State::Direct:
    case State::Appending:
      if (fd_ >= 0) CloseFile(fd_);
      break;
  }
  Forget();
}

bool OutputFile::Created() const {
  return state_ == State::Created || state_ == State::Overwriting || state_ == State::Direct;
}

bool OutputFile::Appending() const { return state_ == State::Appending; }

bool OutputFile::IsOpen() const { return state_ != State::NotOpen; }

int OutputFile::TakeIoError() {
  const int code = pendingIoError_;
  pendingIoError_ = 0;
  return code;
}

}  // namespace trelkin
