// The line database loading any file, whole or one section of it, with a
// small capacity so the capacity check is reached, then looking up every
// key the file seems to hold: no value is longer than its line may be (90
// characters, or the long-value rule's bound for its key in its sections).
// Upper-casing keeps the length and is stable.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "linedb/linedb.h"
#include "support/fuzzexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  if (size < 1) return 0;
  // First byte: capacity, comment handling and the long-value rule; first
  // line: the section.
  const uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t eol = rest.find('\n');
  const std::string section(rest.substr(0, eol == std::string_view::npos ? 0 : eol));
  const std::string_view file = eol == std::string_view::npos ? rest : rest.substr(eol + 1);

  fuzzing::ResetRunState();
  LineDatabase db;
  db.SetMaxLines(50 + (mode & 0x3F));
  FUZZ_CHECK(db.Init());
  db.SetSkipComments((mode & 0x40) == 0);
  const LongValueRule rule{"Device", {"COM1", "B"}, 120};
  const LongValueRule* longValues = (mode & 0x80) != 0 ? &rule : nullptr;

  const std::string path = fuzzing::WriteScratch("fuzz.db", file);
  fuzzing::RunGuarded([&] {
    if (!db.Load(path, section, longValues)) {
      FUZZ_CHECK(!db.Error().empty());
      return;
    }
    FUZZ_CHECK(db.LineCount() <= db.MaxLines());
    std::size_t start = 0;
    while (start < file.size()) {
      std::size_t end = file.find('\n', start);
      if (end == std::string_view::npos) end = file.size();
      const std::string_view line = file.substr(start, end - start);
      const std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        std::string value;
        const std::string key(line.substr(0, eq));
        const bool mayBeLong = longValues != nullptr && Upper(key) == "DEVICE";
        if (db.Get(section, key, value)) FUZZ_CHECK(value.size() <= (mayBeLong ? rule.maxValueLength : 90));
      }
      start = end + 1;
    }
  });

  std::string once(file.substr(0, 200));
  UpperCase(once);
  std::string twice = once;
  UpperCase(twice);
  FUZZ_CHECK(once.size() == std::min<std::size_t>(file.size(), 200));
  FUZZ_CHECK(twice == once);
  return 0;
}
