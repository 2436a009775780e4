// Bounded line reading of text files.
//
// Lines end with CR LF or LF (a CR elsewhere is data; one CR right before the
// end of the file is a line end too); a Ctrl-Z at the very end of the file is
// ignored. A line never grows past the caller's bound in memory: the rest of
// an over-long line is skipped and the line is flagged. A NUL byte marks the
// line as binary. Nothing is ever read unbounded: the reader keeps one fixed
// buffer. Directories are refused by Open.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace trelkin {

enum class LineStatus { Ok, TooLong, Binary, ReadError, End };

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  bool Open(const std::string& path);
  bool IsOpen() const { return file_ != nullptr; }
  // True when the file holds no byte at all, or only the final Ctrl-Z
  // (checked after Open).
  bool Empty();
  // Reads the next line into line (at most maxLength characters kept).
  // Returns End when no line is left. TooLong and Binary consume the whole
  // line, so reading may go on with the next one.
  LineStatus ReadLine(std::string& line, std::size_t maxLength);
  // Back to the first line; false when the file cannot seek.
  bool Rewind();
  // Closes; false when closing failed.
  bool Close();

 private:
  // Makes at least count bytes available in the buffer unless the file ends
  // first; false when fewer are left.
  bool Ensure(std::size_t count);
  // Next byte (0..255) without / with consuming it; -1 at the end or on error.
  int Peek();
  int Get();

  static constexpr std::size_t kBufferSize = 4096;
  std::FILE* file_ = nullptr;
  bool atEnd_ = false;
  bool error_ = false;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  char buffer_[kBufferSize] = {};
};

}  // namespace trelkin
