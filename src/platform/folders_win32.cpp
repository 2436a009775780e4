/*
 * Does the folder work through the wide Windows API, converting UTF-8 names on the way in and out.
 * Failures of those calls pass through SetErrno, so callers read errno as on POSIX. ListFolder and
 * StatPath fill an entry from the same attribute, size and time fields, with Nanoseconds moving
 * the time to the 1970 epoch. Paths are trimmed by WithoutFinalSeparator, which leaves a drive's
 * root whole.
 */
#include "platform/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cerrno>
#include <cstdio>

#include "platform/paths.h"
#include "platform/secure_random.h"
#include "platform/text_win32.h"

namespace trelkin {

namespace {

// Folds system errors into the few errno values callers tell apart; an error not listed becomes
// EIO. The code must come from GetLastError before another system call replaces it.
void SetErrno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    case ERROR_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
      break;
  }
}

int64_t Nanoseconds(const FILETIME& time) {
  // 100 ns steps since 1601-01-01.
  const uint64_t steps = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  // The constant is 1970-01-01 in these steps, so a time one step later gives 100. Times before
  // 1970 come out negative, hence the signed subtraction.
  return (static_cast<int64_t>(steps) - 116444736000000000LL) * 100;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:\" keeps its separator, because "C:" alone means the current folder of that drive. "C:\a\"
// becomes "C:\a", and a single separator stays.
std::string WithoutFinalSeparator(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back()) && !(path.size() == 3 && path[1] == ':')) path.pop_back();
  return path;
}

}  // namespace

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW data{};
  // The pattern "*" matches every entry. FindExInfoBasic leaves out the short 8.3 names, which are
  // not used here, and the large fetch asks for bigger batches.
  HANDLE find = FindFirstFileExW(Widen(JoinPath(folder, "*")).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  // A drive's root has no "." or ".." entries, so an empty one finds nothing; that is an empty
  // listing and not a failure.
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // no entries at all
    SetErrno(error);
    return false;
  }
  do {
    const std::wstring name = data.cFileName;
    // continue in a do-while goes to the condition, so FindNextFileW still moves on to the next
    // entry.
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = Narrow(name);
    entry.regular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. Widening before the
    // shift keeps the high half.
    entry.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    entry.mtime = Nanoseconds(data.ftLastWriteTime);
    entries.push_back(entry);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

bool StatPath(const std::string& path, FolderEntry& entry) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Asks by name without opening the file, so no handle has to be closed on either path.
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    SetErrno(GetLastError());
    return false;
  }
  entry.name = BaseName(path);
  entry.regular = (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
  entry.size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  entry.mtime = Nanoseconds(data.ftLastWriteTime);
  return true;
}

bool MakeFolders(const std::string& folder) {
  // Trimmed so that the last separator found below really divides the parent from the name.
  const std::string path = WithoutFinalSeparator(folder);
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    errno = ENOTDIR;
    return false;
  }
  // For "C:\a\b" the cut is at 4, so "C:\a" is made first. For "C:\a" it is at 2, which ends the
  // recursion before it tries to create "C:". A failed parent has already set errno.
  const std::size_t cut = path.find_last_of("\\/");
  // Stops above a drive ("C:\") or a share's root.
  if (cut != std::string::npos && cut > 2 && !MakeFolders(path.substr(0, cut))) return false;
  // Another process may create the folder between the attribute check and this call, so finding it
  // there counts as success.
  if (CreateDirectoryW(Widen(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) return true;
  SetErrno(GetLastError());
  return false;
}

bool MakePrivateFolder(const std::string& stem, std::string& folder) {
  const std::string base = TemporaryFolder();
  // A fresh random ending is drawn for each try, and the loop goes round again only when the name
  // was taken.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string bytes;
    if (!SecureRandomBytes(6, bytes)) {
      errno = EIO;
      return false;
    }
    std::string ending;
    for (unsigned char c : bytes) {
      // Two digits and the closing zero. The unsigned char matters: a negative char would be
      // widened and print more than two digits. Six bytes give a 12-digit ending.
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", c);
      ending += hex;
    }
    const std::string candidate = JoinPath(base, stem + "-" + ending);
    // CreateDirectoryW fails on an existing name, so success proves the folder is new. folder is
    // set only then.
    if (CreateDirectoryW(Widen(candidate).c_str(), nullptr)) {
      folder = candidate;
      return true;
    }
    // Another name would not cure a different error, such as a missing parent or denied access.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  SetErrno(GetLastError());
  return false;
}

bool RemoveEmptyFolder(const std::string& folder) {
  if (RemoveDirectoryW(Widen(folder).c_str())) return true;
  SetErrno(GetLastError());
  return false;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // With an empty folder the name stays relative; adding a separator would point it at the root of
  // the current drive.
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return true;  // \\server\share
  // "C:x" is refused, since it depends on the drive's current folder, and so is "\x", which
  // depends on the current drive. The cast is needed because isalpha is undefined for negative
  // values.
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         IsSeparator(path[2]);
}

std::string DocumentsFolder(const EnvironmentLookup&) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &path))) {
    folder = WithoutFinalSeparator(Narrow(path));
  }
  // Reached on failure too: the pointer has to be released either way, and freeing null does
  // nothing. folder is then still empty, which tells the caller that none was found.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace trelkin
