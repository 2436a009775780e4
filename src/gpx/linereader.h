// Reads a text file line by line through a fixed buffer.
//
// Lines end with LF or CR LF (a lone CR ends a line too); a final Ctrl-Z is
// not a line. A line longer than kMaxLine is returned cut, with tooLong set,
// so memory stays bounded whatever the file holds. The file can be read
// again from its start (Rewind), for readers that make several passes.
#pragma once

#include <string>
#include <string_view>

namespace trelkin::gpx {

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 4096;
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Open(const std::string& path);  // false with error() set
  bool Rewind();
  // Next line without its end; false at the end of the file or on a read
  // error (error() then says why).
  bool Next(std::string_view& line, bool& tooLong);
  long lineNumber() const { return lineNumber_; }
  const std::string& error() const { return error_; }
  long long size() const { return size_; }

 private:
  bool Fill();
  int fd_ = -1;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool eof_ = false;
  long lineNumber_ = 0;
  long long size_ = 0;
  std::string error_, line_;
};

}  // namespace trelkin::gpx
