#include "platform/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/exithooks.h"

namespace trelkin {

namespace {

constexpr int kMaxLinkHops = 40;
constexpr std::size_t kMaxBaseLength = 200;

// The live temporary file's name, in fixed storage so that the exit
// clean-up (which may run on another thread while the program ends) can
// remove it without touching a string being changed.
char gTempPath[PATH_MAX + 1] = {};
std::atomic<bool> gTempLive{false};
std::once_flag gHookOnce;

void RemoveLiveTemp() {
  if (gTempLive.exchange(false)) unlink(gTempPath);
}

// The signals that end the program after removing the live temporary file.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

void OnCleanupSignal(int sig) {
  RemoveLiveTemp();
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// fsync that accepts files which cannot be synced.
bool SyncFile(int fd) {
  if (fsync(fd) == 0) return true;
  return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

}  // namespace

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

void DiscardLiveReplacement() { RemoveLiveTemp(); }

void DiscardLiveReplacementOnSignals() {
  for (const int sig : kCleanupSignals) {
    struct sigaction action {};
    action.sa_handler = OnCleanupSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

FileReplacement::~FileReplacement() { Discard(); }

bool FileReplacement::Begin(const std::string& target) {
  Discard();
  if (gTempLive.load()) {
    errno = EBUSY;
    return false;
  }
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  const std::string folder = FolderOf(target);
  std::string base = BaseOf(target);
  if (base.size() > kMaxBaseLength) base.resize(kMaxBaseLength);
  const std::string pattern = folder + "/." + base + ".new-XXXXXX";
  if (pattern.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  char name[PATH_MAX + 1];
  std::memcpy(name, pattern.c_str(), pattern.size() + 1);
  // The signals that remove the live file wait until it is known as live,
  // so none can end the program between its making and that.
  sigset_t block, before;
  sigemptyset(&block);
  for (const int sig : kCleanupSignals) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &before);
  const int fd = mkostemp(name, O_CLOEXEC);
  const int made = errno;
  if (fd >= 0) {
    std::memcpy(gTempPath, name, pattern.size() + 1);
    gTempLive = true;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (fd < 0) {
    errno = made;
    return false;
  }
  // A run that ends without committing or discarding (a console break, a
  // failed console write) must not leave the temporary file behind.
  std::call_once(gHookOnce, [] { RegisterExitHook(RemoveLiveTemp); });
  if (exists) {
    // Same owner (where permitted) and the old file's permission bits.
    if (st.st_uid != geteuid() || st.st_gid != getegid()) {
      if (fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not permitted for an ordinary user; the file then belongs to them.
      }
    }
    fchmod(fd, st.st_mode & 07777);
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  fd_ = fd;
  target_ = target;
  folder_ = folder;
  live_ = true;
  return true;
}

bool FileReplacement::Commit() {
  if (!live_) return true;
  // The old file is replaced only by a complete, durable new one.
  bool ok = SyncFile(fd_);
  int error = ok ? 0 : errno;
  if (close(fd_) != 0 && errno != EINTR && ok) {
    error = errno;
    ok = false;
  }
  fd_ = -1;
  if (ok && rename(gTempPath, target_.c_str()) != 0) {
    error = errno;
    ok = false;
  }
  live_ = false;
  if (ok) {
    gTempLive = false;
    SyncFolder(folder_);
    return true;
  }
  RemoveLiveTemp();
  errno = error;
  return false;
}

void FileReplacement::Discard() {
  if (!live_) return;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  live_ = false;
  RemoveLiveTemp();
}

}  // namespace trelkin
