// What a restore sent over the fake port: every sentence the program ended
// with CR LF carries a checksum the unit accepts.
#pragma once

#include <string>

#include "nmea/checksum.h"
#include "support/fuzzexit.h"

namespace fuzzing {

inline void CheckSentSentences(const std::string& sent) {
  std::size_t start = 0;
  for (std::size_t end = sent.find("\r\n"); end != std::string::npos; end = sent.find("\r\n", start)) {
    const std::string sentence = sent.substr(start, end - start);
    start = end + 2;
    // Sentences over the send bound lose their line end and run into the
    // next one; a bare "$*00" is too short to count as a sentence at all.
    if (sentence.size() > 4 && sentence.size() < 250 && sentence[0] == '$')
      FUZZ_CHECK(trelkin::ChecksumValid(sentence));
  }
}

}  // namespace fuzzing
