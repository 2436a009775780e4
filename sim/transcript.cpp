#include "transcript.h"

#include <cerrno>
#include <cstring>

namespace sim {

Transcript::Transcript() : start_(std::chrono::steady_clock::now()) {}

Transcript::~Transcript() {
  if (file_) std::fclose(file_);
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
