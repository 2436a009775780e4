// Turns the bytes from the host into sentences: a sentence starts at "$" and
// ends at CR or LF. Control characters (codes below 32) are dropped, bytes
// outside a sentence are ignored, a "$" inside a sentence starts a new one
// (the unfinished text is dropped), and a sentence that grows past
// kMaxSentence characters is dropped up to the next "$". Whatever the host
// sends, the assembler holds at most one bounded sentence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

class Assembler {
 public:
  static constexpr size_t kMaxSentence = 255;

  struct Result {
    std::vector<std::string> sentences;
    int overlong = 0;    // sentences dropped for length
    int unfinished = 0;  // sentences cut off by a new "$"
  };

  void Feed(std::string_view bytes, Result& out);
  // A sentence has begun and not yet ended.
  bool Collecting() const { return collecting_; }

 private:
  bool collecting_ = false;
  std::string current_;
};

}  // namespace sim
