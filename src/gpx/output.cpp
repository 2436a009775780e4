/*
 * Gathers text in buffer_ and writes it through the platform's file calls. OpenStdout or OpenFile
 * chooses the descriptor, Flush empties the buffer into it, and Commit or Abandon ends the work.
 * With temp_ set the replacement looks after the descriptor, with ownFd_ set this object closes
 * it, and with neither, as for standard output, it is left open. A failed write clears ok_ for
 * good, and text put later is dropped. Spool works alike on a scratch file and passes its bytes on
 * in CopyTo.
 */
#include "gpx/output.h"

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace trelkin::gpx {

void RemovePendingOutput() { DiscardLiveReplacement(); }

void RemovePendingOutputOnSignals() { DiscardLiveReplacementOnSignals(); }

Output::~Output() { Abandon(); }

bool Output::OpenStdout() {
  fd_ = StandardOutput();
  ownFd_ = false;
  return true;
}

bool Output::OpenFile(const std::string& path) {
  std::string target;
  if (!ResolveLinks(path, target)) {
    error_ = std::strerror(errno);
    return false;
  }
  FileKind kind = FileKind::Missing;
  KindOf(target, kind);  // a name that cannot be looked at is left to the replacement
  if (kind == FileKind::Folder) {
    error_ = std::strerror(EISDIR);
    return false;
  }
  // Replacing a device or pipe by renaming would leave a plain file under its name, so it is
  // opened as it is. A missing name goes on to the replacement, like a regular file.
  if (kind == FileKind::Other) {
    fd_ = OpenWriteOnly(target);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    ownFd_ = true;
    return true;
  }
  if (!replacement_.Begin(target)) {
    error_ = std::strerror(errno);
    return false;
  }
  fd_ = replacement_.Descriptor();
  temp_ = true;
  return true;
}

bool Output::Flush() {
  // Tested before this buffer is counted, so the write-back covers only bytes already written.
  // With flushes of 65536 bytes it first starts at the 129th, when written_ has reached 8388608.
  if (temp_ && written_ - startedBack_ >= kWriteBackEvery) {
    StartWriteBack(fd_, static_cast<int64_t>(written_));
    startedBack_ = written_;
  }
  written_ += buffer_.size();
  if (ok_ && !WriteAll(fd_, buffer_)) {
    error_ = std::strerror(errno);
    ok_ = false;
  }
  // Emptied after a failure too, so a caller that keeps putting text does not make it grow.
  buffer_.clear();
  return ok_;
}

bool Output::Commit() {
  // An incomplete text must not take the old file's place, so the temporary file is given up.
  if (!Flush()) {
    Abandon();
    return false;
  }
  if (!temp_) {
    if (ownFd_) CloseFile(fd_);
    fd_ = -1;
    return true;
  }
  fd_ = -1;
  temp_ = false;
  if (!replacement_.Commit()) {
    error_ = std::strerror(errno);
    ok_ = false;
    return false;
  }
  return true;
}

void Output::Abandon() {
  if (temp_) {
    replacement_.Discard();
    temp_ = false;
  } else if (ownFd_ && fd_ >= 0) {
    CloseFile(fd_);
  }
  fd_ = -1;
  buffer_.clear();
}

Spool::~Spool() {
  if (fd_ >= 0) CloseFile(fd_);
}

bool Spool::Open(const std::string& folder) {
  const std::string stem = ".trelkin-gpx-spool.";
  fd_ = OpenScratchFile(folder, stem);
  if (fd_ < 0) {
    error_ = folder + "/" + stem + "...: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool Spool::Flush() {
  if (ok_ && !WriteAll(fd_, buffer_)) {
    error_ = std::strerror(errno);
    ok_ = false;
  }
  buffer_.clear();
  return ok_;
}

bool Spool::CopyTo(Output& out) {
  // Text still in the buffer has to reach the scratch file before it is read back, or the end
  // would be missing from out.
  if (!Flush()) return false;
  if (!SeekToStart(fd_)) {
    error_ = std::strerror(errno);
    return false;
  }
  char chunk[1 << 16];
  for (;;) {
    const long long n = ReadSome(fd_, chunk, sizeof chunk);
    if (n < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    out.Put(std::string_view(chunk, static_cast<std::size_t>(n)));
    if (!out.ok()) return false;
  }
}

}  // namespace trelkin::gpx
