// Replacing a file by a complete new one, on Windows.
//
// How this works: the temporary file is made with CreateFileW (CREATE_NEW,
// so it never meets another file) beside the target and handed out as a
// C runtime descriptor in binary mode, so CR LF line ends are written as
// they are. Commit flushes it to the disk and moves it over the target with
// MoveFileExW (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), which
// replaces the directory entry in one step: a reader sees the old file or
// the whole new one. The new file keeps the old one's attributes (read-only
// aside, which would forbid the move). Names are UTF-8 and reach the system
// through the wide API. Links (symbolic links, junctions) are followed to
// the final target where it exists.
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <mutex>
#include <random>
#include <string>

#include "base/exithooks.h"
#include "platform/file_replace.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

constexpr std::size_t kMaxBaseLength = 200;
constexpr std::size_t kMaxPath = 32767;

// The live temporary file's name, in fixed storage so that the exit
// clean-up (which may run on another thread while the program ends) can
// remove it without touching a string being changed.
wchar_t gTempPath[kMaxPath + 1] = {};
std::atomic<bool> gTempLive{false};
std::once_flag gHookOnce;

void RemoveLiveTemp() {
  if (gTempLive.exchange(false)) DeleteFileW(gTempPath);
}

// Runs on a thread of its own; FALSE lets the normal handling end the
// program afterwards.
BOOL WINAPI OnConsoleEvent(DWORD) {
  RemoveLiveTemp();
  return FALSE;
}

int ErrnoFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    default:
      return EIO;
  }
}

bool Fail(DWORD error) {
  errno = ErrnoFor(error);
  return false;
}

// "\\?\C:\x" -> "C:\x", "\\?\UNC\server\share" -> "\\server\share".
std::string WithoutLongPrefix(const std::string& path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\" + path.substr(7);
  if (path.rfind("\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Hex(uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kHex[value & 15];
  return text;
}

}  // namespace

bool ResolveLinks(const std::string& path, std::string& target) {
  target = path;
  HANDLE h = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;  // not there yet: the name is the target
  }
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n > 0 && n < buffer.size()) {
    buffer.resize(n);
    target = WithoutLongPrefix(Narrow(buffer));
  }
  return true;
}

// Entries become durable through MOVEFILE_WRITE_THROUGH; a folder cannot be
// flushed on its own.
void SyncFolder(const std::string&) {}

void DiscardLiveReplacement() { RemoveLiveTemp(); }

void DiscardLiveReplacementOnSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

FileReplacement::~FileReplacement() { Discard(); }

bool FileReplacement::Begin(const std::string& target) {
  Discard();
  if (gTempLive.load()) {
    errno = EBUSY;
    return false;
  }
  const std::wstring wideTarget = Widen(target);
  const DWORD attributes = GetFileAttributesW(wideTarget.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND) return Fail(GetLastError());
  const DWORD keep = attributes == INVALID_FILE_ATTRIBUTES
                         ? FILE_ATTRIBUTE_NORMAL
                         : attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  std::string base = BaseOf(target);
  if (base.size() > kMaxBaseLength) base.resize(kMaxBaseLength);
  std::random_device seed;
  std::mt19937 random(seed() ^ GetCurrentProcessId() ^ static_cast<uint32_t>(GetTickCount64()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = Widen(FolderOf(target) + "." + base + ".new-" + Hex(static_cast<uint32_t>(random())));
    if (name.size() > kMaxPath) return Fail(ERROR_FILENAME_EXCED_RANGE);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           keep == 0 ? FILE_ATTRIBUTE_NORMAL : keep, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return Fail(error);
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_RDWR);
    if (fd < 0) {
      CloseHandle(h);
      DeleteFileW(name.c_str());
      return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    wcsncpy(gTempPath, name.c_str(), kMaxPath);
    gTempPath[kMaxPath] = L'\0';
    gTempLive = true;
    // A run that ends without committing or discarding (a console break, a
    // failed console write) must not leave the temporary file behind.
    std::call_once(gHookOnce, [] { RegisterExitHook(RemoveLiveTemp); });
    fd_ = fd;
    target_ = target;
    folder_ = FolderOf(target);
    live_ = true;
    return true;
  }
  return Fail(ERROR_FILE_EXISTS);
}

bool FileReplacement::Commit() {
  if (!live_) return true;
  // The old file is replaced only by a complete, durable new one.
  DWORD error = 0;
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)))) error = GetLastError();
  if (_close(fd_) != 0 && error == 0) error = ERROR_WRITE_FAULT;
  fd_ = -1;
  live_ = false;
  if (error == 0 &&
      !MoveFileExW(gTempPath, Widen(target_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
  }
  if (error == 0) {
    gTempLive = false;
    return true;
  }
  RemoveLiveTemp();
  return Fail(error);
}

void FileReplacement::Discard() {
  if (!live_) return;
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  live_ = false;
  RemoveLiveTemp();
}

}  // namespace trelkin
