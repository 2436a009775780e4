// The unit's transcript: one line per sentence received ("RX"), per sentence
// sent ("TX") and per note ("--"), each prefixed with the seconds since the
// unit started (6 decimals, from the monotonic clock):
//   12.345678 RX $PMGNCMD,VERSION*28
// An RX line is written when the sentence's line end arrives, a TX line when
// the sentence's first byte is handed to the line. Every line is flushed at
// once, so readers may follow the file while the unit runs. Without a file
// the transcript is off and Note/Rx/Tx do nothing.
//
// The timing file (optional, same clock and format) measures the host's
// turn-around from the unit's side of the line: an "END" line the moment the
// last byte of a sentence the unit sent was handed to the line (the pacer
// hands a byte over only once its bit times are up, so that is when the host
// can have it), and a "BEGIN" line per received sentence stamped with the
// moment the read that brought its "$" returned. It is written when the unit
// stops, so keeping it costs the unit no time while it runs.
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

  bool OpenTiming(const std::string& path, std::string& error);
  bool Timing() const { return timing_ != nullptr; }
  void SentEnd(std::string_view sentence);
  void ReceivedBegin(std::chrono::steady_clock::time_point at, std::string_view sentence);

 private:
  void Line(const char* dir, std::string_view text);
  void Mark(std::chrono::steady_clock::time_point at, const char* what, std::string_view text);
  std::FILE* file_ = nullptr;
  std::FILE* timing_ = nullptr;
  std::string marks_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace sim
