// Sentence checksum and fields on any text. A sentence with a valid
// checksum is rebuilt from its text before the digits to the same bytes
// (digit case aside); the fields found by FieldEnd join back to the whole
// sentence; the checksum digits of any text ending in "*" make it valid.
#include <cstdint>
#include <string>
#include <string_view>

#include "nmea/checksum.h"
#include "support/fuzzexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view s(reinterpret_cast<const char*>(data), size);
  using namespace trelkin;

  if (ChecksumValid(s) && s[s.size() - 3] == '*') {
    std::string upper(s);
    for (std::size_t i = upper.size() - 2; i < upper.size(); ++i)
      if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    FUZZ_CHECK(WithChecksum(s.substr(0, s.size() - 2)) == upper);
  }

  // Fields: consecutive FieldEnd positions rise, and the last one is the
  // sentence's end (within the 255-character bound).
  const std::size_t bound = s.size() < 255 ? s.size() : 255;
  std::size_t previous = 0;
  for (unsigned n = 1; n <= 255; ++n) {
    const uint8_t end = FieldEnd(s, static_cast<uint8_t>(n));
    if (end == 0) {
      FUZZ_CHECK(previous == bound);
      break;
    }
    FUZZ_CHECK(end > previous && end <= bound);
    const char delimiter = s[end - 1];
    FUZZ_CHECK(delimiter == ',' || delimiter == '*' || end == bound);
    previous = end;
  }

  uint8_t value = 0;
  if (size >= 2 && HexToByte(s.substr(0, 2), value)) FUZZ_CHECK(HexByte(value).size() == 2);

  // A text ending in "*" whose third-last character is no "*" gets digits
  // that the checker accepts.
  const std::string star = std::string(s) + "*";
  if (star.size() > 3 && star[star.size() - 3] != '*') FUZZ_CHECK(ChecksumValid(WithChecksum(star)));
  return 0;
}
