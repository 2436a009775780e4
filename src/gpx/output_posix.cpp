/*
 * Writes converted text with POSIX calls and removes a pending temporary file when a signal ends
 * the program. OpenFile prepares either a direct descriptor or a replacement, Flush writes the
 * buffer to it, and Commit or Abandon finishes. The flags temp_ and ownFd_ decide who gives up the
 * descriptor, and once ok_ is false nothing more is written. Spool holds text in a file without a
 * name until CopyTo reads it into an Output.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "gpx/output.h"

namespace trelkin::gpx {
namespace {

// The signals that end the program after removing a pending file.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// Runs as a signal handler, so it may call only async-signal-safe functions. Restoring the default
// action and raising the signal again lets the program end by that signal, so its parent sees the
// true cause. The signal is blocked while the handler runs, so the raised one takes effect when it
// returns.
void OnSignal(int sig) {
  DiscardLiveReplacement();
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void RemovePendingOutput() { DiscardLiveReplacement(); }

void RemovePendingOutputOnSignals() {
  for (const int sig : kCleanupSignals) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

Output::~Output() { Abandon(); }

bool Output::OpenStdout() {
  fd_ = STDOUT_FILENO;
  ownFd_ = false;
  return true;
}

bool Output::OpenFile(const std::string& path) {
  std::string target;
  if (!ResolveLinks(path, target)) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat st {};
  // A stat that fails for whatever reason counts as no file; the replacement then meets the
  // problem itself and reports it.
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // O_NOCTTY keeps a terminal named as the output from becoming the controlling terminal.
    // Opening a named pipe waits here until it has a reader.
    fd_ = open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    ownFd_ = true;
    return true;
  }
  // The signals that remove a pending file wait until it is known as
  // pending, so none can end the program between its making and that.
  sigset_t block, before;
  sigemptyset(&block);
  for (const int sig : kCleanupSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &before);
  const bool begun = replacement_.Begin(target);
  // Saved at once, because restoring the signal mask may change errno. A signal held back so far
  // is delivered by that restoring, when the replacement has already begun.
  const int made = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!begun) {
    error_ = std::strerror(made);
    return false;
  }
  fd_ = replacement_.Descriptor();
  temp_ = true;
  return true;
}

// Starts the write-back of what a temporary file holds so far, so the sync
// at the commit finds little left to do; best effort, where the system
// offers it.
void StartWriteBack(int fd, off_t upTo) {
#ifdef SYNC_FILE_RANGE_WRITE
  sync_file_range(fd, 0, upTo, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)upTo;
#endif
}

bool Output::Flush() {
  if (temp_ && written_ - startedBack_ >= kWriteBackEvery) {
    StartWriteBack(fd_, static_cast<off_t>(written_));
    startedBack_ = written_;
  }
  written_ += buffer_.size();
  const char* data = buffer_.data();
  std::size_t size = buffer_.size();
  // write may take only a part: if 40000 of 65536 bytes go out, the loop goes on with the other
  // 25536. An interrupted call is repeated, and a result of 0, which sets no errno, is reported as
  // a full disk.
  while (ok_ && size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::strerror(n == 0 ? ENOSPC : errno);
      ok_ = false;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return ok_;
}

bool Output::Commit() {
  if (!Flush()) {
    Abandon();
    return false;
  }
  if (!temp_) {
    if (ownFd_) close(fd_);
    fd_ = -1;
    return true;
  }
  // Cleared before the replacement commits, so the destructor's Abandon finds nothing to discard,
  // whether or not the commit succeeds.
  fd_ = -1;
  temp_ = false;
  if (!replacement_.Commit()) {
    error_ = std::strerror(errno);
    ok_ = false;
    return false;
  }
  return true;
}

// May be called again: the first call leaves temp_ false and fd_ at -1, so the destructor has
// nothing left to do after a Commit or an earlier Abandon.
void Output::Abandon() {
  if (temp_) {
    replacement_.Discard();
    temp_ = false;
  } else if (ownFd_ && fd_ >= 0) {
    close(fd_);
  }
  fd_ = -1;
  buffer_.clear();
}

Spool::~Spool() {
  if (fd_ >= 0) close(fd_);
}

bool Spool::Open(const std::string& folder) {
  std::string pattern = folder + "/.trelkin-gpx-spool.XXXXXX";
  // mkstemp writes the chosen name over the six X characters, so it needs a string it can change.
  // The message below cuts those six off again.
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    error_ = pattern.substr(0, pattern.size() - 6) + "...: " + std::strerror(errno);
    return false;
  }
  // The open descriptor keeps the file usable without a name, and the system frees it once the
  // descriptor is closed, even if the program is killed.
  unlink(pattern.c_str());
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  return true;
}

bool Spool::Flush() {
  const char* data = buffer_.data();
  std::size_t size = buffer_.size();
  while (ok_ && size > 0) {
    const ssize_t n = write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::strerror(n == 0 ? ENOSPC : errno);
      ok_ = false;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return ok_;
}

bool Spool::CopyTo(Output& out) {
  if (!Flush()) return false;
  // Writing left the position at the end of the file, and reading uses the same descriptor.
  if (lseek(fd_, 0, SEEK_SET) != 0) {
    error_ = std::strerror(errno);
    return false;
  }
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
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
