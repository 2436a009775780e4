#include "base/textfile.h"

#include <sys/stat.h>

#include <cstring>

namespace trelkin {
namespace {

constexpr int kCtrlZ = 0x1A;

}  // namespace

TextReader::~TextReader() { Close(); }

bool TextReader::Open(const std::string& path) {
  Close();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // A directory opens for reading on POSIX but is no text file.
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return false;
  }
  file_ = file;
  atEnd_ = false;
  error_ = false;
  pos_ = 0;
  len_ = 0;
  return true;
}

bool TextReader::Rewind() {
  if (file_ == nullptr || std::fseek(file_, 0, SEEK_SET) != 0) return false;
  std::clearerr(file_);
  atEnd_ = false;
  error_ = false;
  pos_ = 0;
  len_ = 0;
  return true;
}

bool TextReader::Ensure(std::size_t count) {
  if (len_ - pos_ >= count) return true;
  if (file_ == nullptr || atEnd_) return false;
  // Move what is left to the front and top the buffer up.
  const std::size_t left = len_ - pos_;
  if (left > 0 && pos_ > 0) std::memmove(buffer_, buffer_ + pos_, left);
  pos_ = 0;
  len_ = left;
  while (len_ < count && !atEnd_) {
    const std::size_t got = std::fread(buffer_ + len_, 1, kBufferSize - len_, file_);
    len_ += got;
    if (got == 0) {
      atEnd_ = true;
      if (std::ferror(file_)) error_ = true;
    }
  }
  return len_ >= count;
}

int TextReader::Peek() {
  if (!Ensure(1)) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

int TextReader::Get() {
  const int c = Peek();
  if (c >= 0) ++pos_;
  return c;
}

bool TextReader::Empty() {
  if (file_ == nullptr) return false;
  if (!Ensure(1)) return !error_;
  if (static_cast<unsigned char>(buffer_[pos_]) != kCtrlZ) return false;
  // A lone Ctrl-Z is the end-of-file mark of an empty text file.
  return !Ensure(2) && !error_;
}

LineStatus TextReader::ReadLine(std::string& line, std::size_t maxLength) {
  line.clear();
  if (file_ == nullptr) return LineStatus::ReadError;
  bool started = false;
  bool tooLong = false;
  bool binary = false;
  for (;;) {
    // The bytes up to the next one that needs a look of its own (a line
    // end, a CR, a NUL, a Ctrl-Z) are taken from the buffer in one run;
    // each of those is searched for only before the nearest one found.
    if (Ensure(1)) {
      const char* const from = buffer_ + pos_;
      const char* const to = buffer_ + len_;
      const char* plain = to;
      for (const int special : {int{'\n'}, int{'\r'}, 0, kCtrlZ}) {
        const void* at = std::memchr(from, special, static_cast<std::size_t>(plain - from));
        if (at != nullptr) plain = static_cast<const char*>(at);
      }
      if (plain != from) {
        started = true;
        const auto run = static_cast<std::size_t>(plain - from);
        const std::size_t room = line.size() < maxLength ? maxLength - line.size() : 0;
        line.append(from, run < room ? run : room);
        if (run > room) tooLong = true;
        pos_ += run;
        if (plain == to) continue;  // the buffer is used up: refill it
      }
    }
    const int c = Get();
    if (c < 0) {
      if (error_) return LineStatus::ReadError;
      if (!started) return LineStatus::End;
      break;
    }
    started = true;
    if (c == '\n') break;
    if (c == '\r') {
      const int next = Peek();
      if (next == '\n') {
        Get();
        break;
      }
      if (next < 0) {
        if (error_) return LineStatus::ReadError;
        break;
      }
      if (next == kCtrlZ && !Ensure(2)) {
        if (error_) return LineStatus::ReadError;
        Get();  // CR before the final Ctrl-Z ends the last line
        break;
      }
      // Any other CR is kept as data.
    }
    if (c == kCtrlZ && Peek() < 0) {
      if (error_) return LineStatus::ReadError;
      // The final Ctrl-Z: end of a last line without line end, or no line.
      if (line.empty() && !tooLong && !binary) return LineStatus::End;
      break;
    }
    if (c == 0) {
      binary = true;
    } else if (line.size() < maxLength) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
    }
  }
  if (binary) return LineStatus::Binary;
  if (tooLong) return LineStatus::TooLong;
  return LineStatus::Ok;
}

bool TextReader::Close() {
  if (file_ == nullptr) return true;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  atEnd_ = false;
  error_ = false;
  pos_ = 0;
  len_ = 0;
  return closed;
}

}  // namespace trelkin
