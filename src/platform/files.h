// The file operations of the backup file, in the platform's terms.
//
// How this works: names are UTF-8, used exactly as given. An open file is a
// C runtime descriptor that carries bytes unchanged (CR LF stays CR LF).
// Every operation that can fail returns false (or -1) with errno set, so a
// caller reports the system's reason as for any other file error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelkin {

enum class FileKind { Missing, Regular, Folder, Other };

// Whether the name exists at all: a link counts even when it leads nowhere.
bool NameExists(const std::string& path);
// What the name finally is (links followed); false with errno when it
// cannot be looked at (a missing name is no failure).
bool KindOf(const std::string& path, FileKind& kind);
// Whether this process may write the existing file.
bool MayWrite(const std::string& path);

// A new file that did not exist, never one that appeared meanwhile; -1 on failure.
int CreateNewFile(const std::string& path);
// An existing name for writing, at its end when appending. A pipe without
// a reader fails at once instead of hanging; -1 on failure.
int OpenForWriting(const std::string& path, bool append);
// An existing name for writing as it is: unlike OpenForWriting, a pipe
// waits for its reader; -1 on failure.
int OpenWriteOnly(const std::string& path);
// An existing name for reading; -1 on failure.
int OpenForReading(const std::string& path);
// The standard output as a descriptor that carries bytes unchanged.
int StandardOutput();
// A scratch file in folder that never outlives the run (its name, stem
// followed by a unique ending, is gone from the folder at once or when the
// file is closed), open for reading and writing; -1 on failure.
int OpenScratchFile(const std::string& folder, const std::string& stem);
// Bytes [offset, offset + count) of a file through a descriptor of its own;
// false unless all of them were read.
bool ReadAt(const std::string& path, int64_t offset, std::size_t count, std::string& bytes);

// True for a regular file, with its size.
bool RegularFileSize(int fd, int64_t& size);
// What an open descriptor is; Missing when it cannot be looked at.
FileKind KindOfOpen(int fd);
// Up to size bytes; the count read, 0 at the end, -1 on failure.
long long ReadSome(int fd, char* data, std::size_t size);
// Up to size bytes from offset of a regular file, leaving the descriptor's
// position alone, so that several threads may read one descriptor; the
// count read, 0 at the end, -1 on failure.
long long ReadSomeAt(int fd, int64_t offset, char* data, std::size_t size);
// Back to the file's start; false when the file cannot seek.
bool SeekToStart(int fd);
bool WriteAll(int fd, std::string_view bytes);
// Starts the write-back of a file's first upTo bytes without waiting for
// it, so a later sync finds little left; best effort, where offered.
void StartWriteBack(int fd, int64_t upTo);
bool CutFile(int fd, int64_t size);
// Forces the file's data (SyncFile: and its metadata) to the medium; a
// file that cannot be synced (a device, a pipe) counts as synced.
bool SyncData(int fd);
bool SyncFile(int fd);
bool CloseFile(int fd);
bool RemoveFile(const std::string& path);

}  // namespace trelkin
