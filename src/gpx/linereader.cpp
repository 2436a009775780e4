/*
 * Cuts a file into lines on top of raw block reads. Next looks for a line end among the unread
 * bytes between begin_ and end_, and calls Fill when it finds none; Fill moves those bytes to the
 * front and reads more behind them. A short line goes out as a view into the buffer, any other is
 * put together in line_, so a returned line holds only until the next call of Next. Open must
 * succeed first, because it gives the buffer its size.
 */
#include "gpx/linereader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/files.h"

namespace trelkin::gpx {
namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

LineReader::~LineReader() {
  if (fd_ >= 0) CloseFile(fd_);
}

bool LineReader::Open(const std::string& path) {
  fd_ = OpenForReading(path);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  // A folder may open for reading without complaint and fail only at the first read, so it is
  // refused here. The descriptor stays open until the destructor closes it.
  if (KindOfOpen(fd_) == FileKind::Folder) {
    error_ = std::strerror(EISDIR);
    return false;
  }
  int64_t size = 0;
  size_ = RegularFileSize(fd_, size) ? size : -1;
  buffer_.resize(kBufferSize);
  return true;
}

bool LineReader::Rewind() {
  if (!SeekToStart(fd_)) {
    error_ = "it cannot be read twice (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  // Drops the bytes still buffered, or Next would go on with text from the old position.
  begin_ = end_ = 0;
  eof_ = false;
  lineNumber_ = 0;
  return true;
}

bool LineReader::Fill() {
  // The free space must be one piece at the end of the buffer. Next leaves less than half a buffer
  // unread before it calls, so the read never asks for 0 bytes, which would look like the end of
  // the file.
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const long long n = ReadSome(fd_, buffer_.data() + end_, buffer_.size() - end_);
  if (n < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  if (n == 0) eof_ = true;
  end_ += static_cast<std::size_t>(n);
  return true;
}

bool LineReader::Next(std::string_view& line, bool& tooLong) {
  tooLong = false;
  bool cutting = false;
  line_.clear();
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t avail = end_ - begin_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    // The search for a CR stops at the LF, so a CR found here comes first and ends the line.
    const char* cr = static_cast<const char*>(std::memchr(start, '\r', lf != nullptr ? lf - start : avail));
    const char* stop = cr != nullptr ? cr : lf;
    // A CR at the very end of the buffer may be followed by an LF not yet read.
    if (stop != nullptr && *stop == '\r' && stop + 1 == start + avail && !eof_) stop = nullptr;
    if (stop != nullptr) {
      const std::size_t n = static_cast<std::size_t>(stop - start);
      std::size_t skip = n + 1;
      if (*stop == '\r' && stop + 1 < start + avail && stop[1] == '\n') ++skip;
      ++lineNumber_;
      // A line of up to 4096 bytes is returned without a copy. One of 5000 bytes is copied to
      // line_, cut to 4096 and flagged.
      if (line_.empty() && !cutting && n <= kMaxLine) {
        line = std::string_view(start, n);
      } else {
        if (!cutting) line_.append(start, n);
        if (line_.size() > kMaxLine) {
          line_.resize(kMaxLine);
          tooLong = true;
        }
        tooLong = tooLong || cutting || n > kMaxLine;
        line = line_;
      }
      begin_ += skip;
      return true;
    }
    if (eof_) {
      if (avail == 0 && line_.empty() && !cutting) return false;
      std::string_view rest(start, avail);
      begin_ = end_;
      // Only a Ctrl-Z standing alone after the last line end is dropped; one that follows other
      // text stays in that line.
      if (line_.empty() && !cutting && rest == "\x1A") return false;
      ++lineNumber_;
      if (!cutting) line_.append(rest);
      if (line_.size() > kMaxLine) {
        line_.resize(kMaxLine);
        tooLong = true;
      }
      tooLong = tooLong || cutting;
      line = line_;
      return true;
    }
    // No line end in the buffer: keep what fits of the line, read on.
    if (avail >= buffer_.size() / 2) {
      // Half the buffer is 32768 bytes, well past kMaxLine, so the line is certain to be cut.
      // While cutting is set, later pieces are skipped until the line end turns up.
      if (!cutting) {
        line_.append(start, avail);
        if (line_.size() > kMaxLine) {
          line_.resize(kMaxLine);
          cutting = true;
        }
      }
      begin_ = end_;
    }
    if (!Fill()) return false;
  }
}

}  // namespace trelkin::gpx
