// The command line: the input is split at NUL bytes into arguments. A
// parse either ends the run with a message or leaves settings inside their
// bounds: at most 50 selections of at most 80 characters, a section of at
// most 40, a file name for every command that takes one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/cmdline.h"
#include "base/runsettings.h"
#include "support/fuzzexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  fuzzing::ResetRunState();
  RunSettings s;
  std::vector<std::string> args{"trelkin"};
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && args.size() < 80) {
    const std::size_t nul = rest.find('\0');
    args.emplace_back(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const int code = fuzzing::RunGuarded([&] { ParseCommandLine(s, static_cast<int>(args.size()), argv.data()); });
  if (code < 0) {
    FUZZ_CHECK(s.SelectionCount <= kMaxSelections);
    for (int i = 0; i < s.SelectionCount; ++i) FUZZ_CHECK(s.Selections[i].size() <= kMaxSelectionLength);
    FUZZ_CHECK(s.DBSection.size() <= kMaxSectionLength);
    if (TakesFile(s.Cmd)) FUZZ_CHECK(!s.WptFile.empty());
    FUZZ_CHECK(s.Port < kPortCount && s.Verbose <= 9);
  }
  return 0;
}
