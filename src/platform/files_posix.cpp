/*
 * Wraps POSIX descriptor calls so that failure shows as false or -1 and the reason stays in errno.
 * Some functions open a descriptor by name, others read, write, cut and sync through it, and
 * CloseFile ends it; no state is kept here between calls. Opens set O_CLOEXEC, so a program
 * started later does not inherit the descriptor. The read and write loops repeat a call that a
 * signal interrupted before it moved any bytes.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace trelkin {

namespace {

// Errors that mean there is nothing to force to a medium, such as EINVAL from fsync on a pipe. The
// callers test errno only after a failed sync, when it is fresh.
bool Unsyncable(int error) { return error == EINVAL || error == EROFS || error == ENOTSUP; }

}  // namespace

bool NameExists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, where KindOf uses stat: a link leading nowhere exists here but
  // is Missing there.
  return lstat(path.c_str(), &st) == 0;
}

bool KindOf(const std::string& path, FileKind& kind) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    kind = FileKind::Missing;
    // Only ENOENT counts as an answer. ENOTDIR or EACCES returns false, although kind has been set
    // to Missing.
    return errno == ENOENT;
  }
  kind = S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
  return true;
}

// AT_EACCESS checks the effective user, as open does; plain access would check the real one.
bool MayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

int CreateNewFile(const std::string& path) {
  // O_EXCL makes the check and the creation one step, and refuses even a link that leads nowhere.
  // The umask narrows 0666.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
}

int OpenForWriting(const std::string& path, bool append) {
  // Non-blocking only for the open; writes block.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0));
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  // Clears just the one flag from those read back, so O_APPEND survives.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

int OpenWriteOnly(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY); }

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }

int StandardOutput() { return STDOUT_FILENO; }

int OpenScratchFile(const std::string& folder, const std::string& stem) {
  std::string name = folder + "/" + stem + "XXXXXX";
  // mkostemp writes the unique ending over the six X in place, so name then holds the real name
  // for unlink. The data lives on until the descriptor is closed.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

bool ReadAt(const std::string& path, int64_t offset, std::size_t count, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  bytes.assign(count, '\0');
  const ssize_t n = pread(fd, bytes.data(), count, static_cast<off_t>(offset));
  close(fd);
  // A short read is a failure: 10 bytes asked at offset 95 of a 100-byte file give n = 5 and
  // false, with bytes left holding those 5 and 5 zeros.
  return n >= 0 && static_cast<std::size_t>(n) == count;
}

bool RegularFileSize(int fd, int64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = st.st_size;
  return true;
}

FileKind KindOfOpen(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return FileKind::Missing;
  return S_ISREG(st.st_mode) ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
}

long long ReadSome(int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

long long ReadSomeAt(int fd, int64_t offset, char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = pread(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool SeekToStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }

bool WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part: of 10 bytes, 4 written leave data 4 further on and size 6. A
    // count of 0 sets no errno, so one is supplied.
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void StartWriteBack(int fd, int64_t upTo) {
#ifdef SYNC_FILE_RANGE_WRITE
  // The result is ignored because this is only a head start; durability comes from SyncData or
  // SyncFile.
  sync_file_range(fd, 0, static_cast<off_t>(upTo), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)upTo;
#endif
}

bool CutFile(int fd, int64_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool SyncData(int fd) { return fdatasync(fd) == 0 || Unsyncable(errno); }

bool SyncFile(int fd) { return fsync(fd) == 0 || Unsyncable(errno); }

// On Linux the descriptor is gone even after EINTR, and a second close could hit one that another
// thread has just opened.
bool CloseFile(int fd) { return close(fd) == 0 || errno == EINTR; }

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace trelkin
