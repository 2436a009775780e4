// The line database loading any file, whole or one section of it, with a
// small capacity so the capacity check is reached, then looking up every
// key the file seems to hold. Upper-casing keeps the length and is stable.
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
  // First byte: capacity and comment handling; first line: the section.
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

  const std::string path = fuzzing::WriteScratch("fuzz.db", file);
  fuzzing::RunGuarded([&] {
    if (!db.Load(path, section)) {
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
        if (db.Get(section, std::string(line.substr(0, eq)), value)) FUZZ_CHECK(value.size() <= 90);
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
