// Bounded line reading of text files.
//
// Lines end with CR LF or LF; a Ctrl-Z at the very end of the file is
// ignored. A line never grows past the caller's bound in memory: the rest of
// an over-long line is skipped and the line is flagged. A NUL byte marks the
// file as binary. Nothing is ever read unbounded.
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
  // True when the file holds no byte at all (checked after Open).
  bool Empty();
  // Reads the next line into line (at most maxLength characters kept).
  // Returns End when no line is left.
  LineStatus ReadLine(std::string& line, std::size_t maxLength);
  // Closes; false when closing failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  bool atEnd_ = false;
};

}  // namespace trelkin
