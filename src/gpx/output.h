// Where converted text goes: standard output, or a file that appears
// whole or not at all.
//
// Text is gathered in a buffer and written in large pieces. For a file the
// pieces go through the platform's file replacement: a temporary file in
// the same folder as the file the name finally points to (symbolic links
// followed), which Commit syncs and renames over the name. Until then the
// old file is untouched, and Abandon (or the destructor, or a signal
// through RemovePendingOutput) removes the temporary file. A name that is
// not a regular file (a device, a pipe) is written directly.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_replace.h"

namespace trelkin::gpx {

class Output {
 public:
  Output() = default;
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Standard output.
  bool OpenStdout();
  // path; false with error set (the system's reason).
  bool OpenFile(const std::string& path);

  void Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) Flush();
  }
  void Put(char c) {
    buffer_ += c;
    if (buffer_.size() >= kFlushAt) Flush();
  }
  std::string& Buffer() { return buffer_; }
  void MaybeFlush() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // False once any write failed (error says why).
  bool Flush();
  bool Commit();
  void Abandon();
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  static constexpr std::size_t kWriteBackEvery = 8 << 20;
  std::size_t written_ = 0, startedBack_ = 0;
  std::string buffer_;
  int fd_ = -1;
  bool ownFd_ = false;
  bool temp_ = false;
  bool ok_ = true;
  std::string error_;
  FileReplacement replacement_;
};

// A scratch file for text that must be written later than it is made:
// made in folder by the platform so that it never outlives the run.
class Spool {
 public:
  Spool() = default;
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  bool Open(const std::string& folder);  // false with error set
  void Put(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= 1 << 16) Flush();
  }
  bool Flush();
  // Appends everything spooled to out; false with error set.
  bool CopyTo(Output& out);
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  bool ok_ = true;
  std::string buffer_, error_;
};

// For a signal handler: removes a temporary file not yet committed.
// Async-signal-safe.
void RemovePendingOutput();
// Makes the console's break and hang-up signals remove a temporary file
// not yet committed before they end the program as they normally do.
void RemovePendingOutputOnSignals();

}  // namespace trelkin::gpx
