// The exit codes of the program against the manual's table of them, and
// the messages composed from the table.
#include "base/exit_codes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace trelkin {
namespace {

// The codes listed in the manual's section "EXIT CODES": lines that begin
// with blanks and a number, up to the first line that begins in column 1
// after the table.
std::set<int> ManualCodes() {
  std::ifstream manual(std::string(TRELKIN_SOURCE_DIR) + "/doc/TRELKIN.TXT");
  EXPECT_TRUE(manual.is_open());
  std::set<int> codes;
  std::string line;
  bool inTable = false;
  while (std::getline(manual, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find("EXIT CODES") != std::string::npos && line.find_first_not_of("0123456789. ") == line.find('E')) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    // "  255  console break": blanks, the code, two blanks, its meaning.
    const std::size_t digits = line.find_first_not_of(' ');
    const std::size_t after = digits == std::string::npos ? digits : line.find_first_not_of("0123456789", digits);
    if (digits >= 2 && digits <= 4 && after != std::string::npos && after > digits && after - digits <= 3 &&
        line.compare(after, 2, "  ") == 0 && after + 2 < line.size() && line[after + 2] != ' ') {
      codes.insert(std::stoi(line.substr(digits, after - digits)));
    } else if (!codes.empty() && !line.empty() && line[0] != ' ') {
      break;
    }
  }
  return codes;
}

TEST(ExitCodes, TheManualListsExactlyTheProgramsCodes) {
  std::set<int> program;
  for (const ExitCodeEntry& entry : kExitCodes) {
    EXPECT_TRUE(program.insert(static_cast<int>(entry.code)).second) << "twice: " << static_cast<int>(entry.code);
  }
  const std::set<int> manual = ManualCodes();
  // Its first and last entries: the table was read whole.
  EXPECT_EQ(manual.count(0), 1u);
  EXPECT_EQ(manual.count(255), 1u);
  EXPECT_EQ(program, manual);
}

TEST(ExitCodes, MessagesFillTheirPlaceholdersInOrder) {
  EXPECT_EQ(ExitMessage(ExitCode::PortSpeed, {"COM2"}), "INI-Entry 'Speed' for COM2 illegal. Use 110..4800..115200[bps].");
  EXPECT_EQ(ExitMessage(ExitCode::IniHash, {"HashFactor"}), "INI-Entry 'HashFactor' illegal. Must be 0-5000.");
  EXPECT_EQ(ExitMessage(ExitCode::SettingsUnloadable, {"Line 3 too long"}), "Line 3 too long");
  // A text filled in is never read as a placeholder itself.
  EXPECT_EQ(ExitMessage(ExitCode::OptionUnknown, {"-{}"}), "Unknown Option(-{}).");
  EXPECT_EQ(ExitMessage(ExitCode::NoCommand), "No Command given, exactly one command is required.");
  EXPECT_EQ(ExitMessage(ExitCode::UserBreak), "");
}

}  // namespace
}  // namespace trelkin
