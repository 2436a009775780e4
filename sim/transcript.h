// The unit's transcript: one line per sentence received ("RX"), per sentence
// sent ("TX") and per note ("--"), each prefixed with the seconds since the
// unit started (6 decimals, from the monotonic clock):
//   12.345678 RX $PMGNCMD,VERSION*28
// An RX line is written when the sentence's line end arrives, a TX line when
// the sentence's first byte is handed to the line. Every line is flushed at
// once, so readers may follow the file while the unit runs. Without a file
// the transcript is off and Note/Rx/Tx do nothing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace sim {

class Transcript {
 public:
  Transcript();
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;
  bool Open(const std::string& path, std::string& error);
  void Rx(std::string_view sentence) { Line("RX", sentence); }
  void Tx(std::string_view sentence) { Line("TX", sentence); }
  void Note(std::string_view text) { Line("--", text); }

 private:
  void Line(const char* dir, std::string_view text);
  std::FILE* file_ = nullptr;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace sim
