/*
 * Keeps two logs stamped in seconds from one shared start time. Transcript lines go straight to
 * their file, while timing marks gather in marks_ and reach theirs only in the destructor. Each
 * log stays off until its own open call has succeeded.
 */
#include "transcript.h"

#include <cerrno>
#include <cstring>

namespace sim {

Transcript::Transcript() : start_(std::chrono::steady_clock::now()) {}

Transcript::~Transcript() {
  if (file_) std::fclose(file_);
  if (timing_) {
    std::fwrite(marks_.data(), 1, marks_.size(), timing_);
    std::fclose(timing_);
  }
}

bool Transcript::OpenTiming(const std::string& path, std::string& error) {
  // Opened now though filled at destruction, so an unwritable path is reported at once.
  timing_ = std::fopen(path.c_str(), "w");
  if (!timing_) {
    error = "cannot write timing file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Transcript::SentEnd(std::string_view sentence) {
  if (timing_) Mark(std::chrono::steady_clock::now(), "END", sentence);
}

void Transcript::ReceivedBegin(std::chrono::steady_clock::time_point at, std::string_view sentence) {
  if (timing_) Mark(at, "BEGIN", sentence);
}

void Transcript::Mark(std::chrono::steady_clock::time_point at, const char* what, std::string_view text) {
  // Only the stamp and the word pass through the fixed buffer; the sentence, whose length has no
  // bound here, is appended on its own.
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%.6f %s ", std::chrono::duration<double>(at - start_).count(), what);
  marks_ += stamp;
  marks_.append(text.data(), text.size());
  marks_ += '\n';
}

bool Transcript::Open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) {
    error = "cannot write transcript " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void Transcript::Line(const char* dir, std::string_view text) {
  if (!file_) return;
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::fprintf(file_, "%.6f %s ", t, dir);
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace sim
