#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "gpx/output.h"

namespace trelkin::gpx {
namespace {

constexpr int kMaxLinkHops = 40;
// The signals that end the program after removing a pending file.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// The temporary file's name in fixed storage, for the signal handler.
char gPendingPath[PATH_MAX + 1] = {};
std::atomic<bool> gPendingLive{false};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links to the name that finally holds the data.
bool ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(target.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink(target.c_str(), buffer, PATH_MAX);
    if (n <= 0) return false;
    const std::string link(buffer, static_cast<std::size_t>(n));
    target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

unsigned NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

void RemovePendingOutput() {
  if (gPendingLive.exchange(false)) unlink(gPendingPath);
}

namespace {
void OnSignal(int sig) {
  RemovePendingOutput();
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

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
  if (!ResolveLinks(path, target_)) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    error_ = std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    fd_ = open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      error_ = std::strerror(errno);
      return false;
    }
    ownFd_ = true;
    return true;
  }
  mode_ = exists ? (st.st_mode & 07777) : NewFileMode();
  std::string pattern = FolderOf(target_) + "/." + target_.substr(target_.rfind('/') + 1) + ".XXXXXX";
  if (pattern.size() > PATH_MAX) {
    error_ = std::strerror(ENAMETOOLONG);
    return false;
  }
  // The signals that remove a pending file wait until it is known as
  // pending, so none can end the program between its making and that.
  sigset_t block, before;
  sigemptyset(&block);
  for (const int sig : kCleanupSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &before);
  fd_ = mkstemp(pattern.data());
  const int made = errno;
  if (fd_ >= 0) {
    std::memcpy(gPendingPath, pattern.c_str(), pattern.size() + 1);
    gPendingLive = true;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) {
    error_ = std::strerror(made);
    return false;
  }
  fcntl(fd_, F_SETFD, FD_CLOEXEC);
  tempPath_ = pattern;
  ownFd_ = true;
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
  if (fchmod(fd_, mode_) != 0 || fsync(fd_) != 0) {
    error_ = std::strerror(errno);
    ok_ = false;
    Abandon();
    return false;
  }
  if (close(fd_) != 0) {
    error_ = std::strerror(errno);
    fd_ = -1;
    ok_ = false;
    Abandon();
    return false;
  }
  fd_ = -1;
  if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
    error_ = std::strerror(errno);
    ok_ = false;
    Abandon();
    return false;
  }
  gPendingLive = false;
  temp_ = false;
  SyncFolder(FolderOf(target_));
  return true;
}

void Output::Abandon() {
  if (ownFd_ && fd_ >= 0) close(fd_);
  fd_ = -1;
  if (temp_) {
    gPendingLive = false;
    unlink(tempPath_.c_str());
    temp_ = false;
  }
  buffer_.clear();
}

Spool::~Spool() {
  if (fd_ >= 0) close(fd_);
}

bool Spool::Open(const std::string& folder) {
  std::string pattern = folder + "/.trelkin-gpx-spool.XXXXXX";
  fd_ = mkstemp(pattern.data());
  if (fd_ < 0) {
    error_ = pattern.substr(0, pattern.size() - 6) + "...: " + std::strerror(errno);
    return false;
  }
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
