// The backup file's operations on Windows: the C runtime's wide-character
// calls with UTF-8 names converted, every descriptor in binary mode. Windows
// has no links that a backup name would lead through unknowingly, so a name
// exists when the system has attributes for it.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/files.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

// A console, a pipe or a printer has nothing to force to a disk.
bool OnDisk(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  return h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK;
}

bool Commit(int fd) { return !OnDisk(fd) || _commit(fd) == 0; }

}  // namespace

bool NameExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool KindOf(const std::string& path, FileKind& kind) {
  // The C runtime finds no folder under a name that ends in a separator.
  std::string name = path;
  while (name.size() > 1 && (name.back() == '\\' || name.back() == '/') && name[name.size() - 2] != ':') {
    name.pop_back();
  }
  struct _stat64 st {};
  if (_wstat64(Widen(name).c_str(), &st) != 0) {
    kind = FileKind::Missing;
    return errno == ENOENT;
  }
  kind = (st.st_mode & _S_IFMT) == _S_IFREG   ? FileKind::Regular
         : (st.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::Folder
                                              : FileKind::Other;
  return true;
}

bool MayWrite(const std::string& path) { return _waccess(Widen(path).c_str(), 2) == 0; }

int CreateNewFile(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
}

int OpenForWriting(const std::string& path, bool append) {
  return _wopen(Widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : 0));
}

int OpenWriteOnly(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
}

int OpenForReading(const std::string& path) {
  return _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int StandardOutput() {
  _setmode(1, _O_BINARY);
  return 1;
}

// An open file cannot lose its name on Windows; the system deletes it when
// it is closed (or the program ends) instead.
int OpenScratchFile(const std::string& folder, const std::string& stem) {
  std::random_device seed;
  std::mt19937 random(seed() ^ GetCurrentProcessId() ^ static_cast<uint32_t>(GetTickCount64()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    char ending[9];
    std::snprintf(ending, sizeof ending, "%08x", static_cast<unsigned>(random()));
    int fd = -1;
    const errno_t error =
        _wsopen_s(&fd, Widen(folder + "\\" + stem + ending).c_str(),
                  _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED,
                  _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (error == 0) return fd;
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

bool ReadAt(const std::string& path, int64_t offset, std::size_t count, std::string& bytes) {
  const int fd = _wopen(Widen(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return false;
  bytes.assign(count, '\0');
  bool ok = count <= INT_MAX && _lseeki64(fd, offset, SEEK_SET) == offset;
  if (ok) ok = _read(fd, bytes.data(), static_cast<unsigned>(count)) == static_cast<int>(count);
  _close(fd);
  return ok;
}

bool RegularFileSize(int fd, int64_t& size) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
  size = st.st_size;
  return true;
}

FileKind KindOfOpen(int fd) {
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0) return FileKind::Missing;
  return (st.st_mode & _S_IFMT) == _S_IFREG   ? FileKind::Regular
         : (st.st_mode & _S_IFMT) == _S_IFDIR ? FileKind::Folder
                                              : FileKind::Other;
}

long long ReadSome(int fd, char* data, std::size_t size) {
  return _read(fd, data, size > INT_MAX ? INT_MAX : static_cast<unsigned>(size));
}

long long ReadSomeAt(int fd, int64_t offset, char* data, std::size_t size) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // An explicit offset in OVERLAPPED reads there without the shared position.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD want = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
  if (!ReadFile(h, data, want, &got, &at)) {
    if (GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
  }
  return static_cast<long long>(got);
}

bool SeekToStart(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }

bool WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const unsigned chunk = size > INT_MAX ? INT_MAX : static_cast<unsigned>(size);
    const int n = _write(fd, data, chunk);
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Windows offers no write-back without waiting for it; the commit's flush
// does it all.
void StartWriteBack(int, int64_t) {}

bool CutFile(int fd, int64_t size) {
  const errno_t error = _chsize_s(fd, size);
  if (error == 0) return true;
  errno = error;
  return false;
}

bool SyncData(int fd) { return Commit(fd); }

bool SyncFile(int fd) { return Commit(fd); }

bool CloseFile(int fd) { return _close(fd) == 0; }

bool RemoveFile(const std::string& path) { return _wunlink(Widen(path).c_str()) == 0; }

}  // namespace trelkin
