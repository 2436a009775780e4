// The run sequence around the operations, against the simulated unit: what
// the driver itself writes (information block choice, Total Time, the
// farewell line) and its early ends.
#include <gtest/gtest.h>


#include "cli_helpers.h"

using namespace cli_test;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kInfoHead = " " + kSquare + " GPS INFORMATION for UNIT on COM1:\n";
// The run's last two lines: "\n ■ Total Time: " + %12.3f + "s." and the farewell.
bool EndsWithTotalTimeAndBye(const std::string& out) {
  const std::string head = "\n\n " + kSquare + " Total Time: ";
  const std::string end = "s.\n" + kBye;
  const std::size_t field = 12;
  if (out.size() < head.size() + field + end.size()) return false;
  const std::size_t start = out.size() - end.size() - field - head.size();
  if (out.compare(start, head.size(), head) != 0 || out.compare(out.size() - end.size(), end.size(), end) != 0)
    return false;
  const std::string seconds = out.substr(start + head.size(), field);
  const std::size_t first = seconds.find_first_not_of(' ');
  if (first == std::string::npos || seconds.size() - seconds.find('.') != 4) return false;
  return seconds.find_first_not_of("0123456789.", first) == std::string::npos;
}

// The program beside a simulated unit.
struct WithUnit : E2eRig {
  WithUnit() { EXPECT_TRUE(Start()); }
};

}  // namespace

TEST(CliRun, InformationCommandShowsTheBlockEvenAtVerbosityZero) {
  WithUnit t;
  RunResult r = t.Run({"i", "-v0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind(kBanner + kInfoHead, 0), 0u) << r.out;
  EXPECT_TRUE(r.out.size() > kBye.size() && r.out.compare(r.out.size() - kBye.size(), kBye.size(), kBye) == 0)
      << r.out;
  EXPECT_FALSE(Contains(r.out, "Total Time")) << r.out;
  EXPECT_EQ(t.sim.Received().size(), 1u);

  // Without the version query i shows nothing at all.
  r = t.Run({"i", "-DEBUG=SVC"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + kBye);
}

TEST(CliRun, BackupEndsWithTotalTimeAndFarewell) {
  WithUnit t;
  RunResult r = t.Run({"bw", "OUT.WPT"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(EndsWithTotalTimeAndBye(r.out)) << r.out;
  EXPECT_FALSE(Contains(r.out, "GPS INFORMATION")) << r.out;  // only from -v3 for backups
  EXPECT_TRUE(t.dir.Exists("OUT.WPT"));

  r = t.Run({"bw", "OUT2.WPT", "-v0"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Contains(r.out, "Total Time")) << r.out;
  EXPECT_TRUE(Contains(r.out, kBye)) << r.out;

  r = t.Run({"bw", "OUT3.WPT", "-DEBUG=SVC"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Contains(r.out, "Total Time")) << r.out;
  EXPECT_FALSE(Contains(r.out, "VERSION"));

  r = t.Run({"bw", "OUT4.WPT", "-v3"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.out, kInfoHead)) << r.out;
  EXPECT_TRUE(Contains(r.out, "V3-3:COM-Init done.\n")) << r.out;
}

TEST(CliRun, ModesAreSwitchedOnAndBackInOrder) {
  WithUnit t;
  RunResult r = t.Run({"bw", "OUT.WPT", "-hs", "-tm"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> commands;
  for (const auto& s : t.sim.Received())
    if (s.rfind("$PMGNCMD,", 0) == 0) commands.push_back(s.substr(9, s.find('*') - 9));
  EXPECT_EQ(commands, (std::vector<std::string>{"VERSION", "HANDON", "TON", "WAYPOINT", "TOFF", "HANDOFF"}));
}
