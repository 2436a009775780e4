// TrelkinDBLines: the capacity of the line table that holds the settings
// file, shown through what fits into it.
#include <gtest/gtest.h>


#include "cli_helpers.h"

using namespace cli_test;

namespace {

// A settings file of n stored lines (comments and empty lines are not stored).
std::string IniOfLines(int n) {
  // Neither of these two lines takes a place in the table, so they must not change the count.
  std::string text = "; comment lines do not count\r\n\r\n";
  text += SafePorts();  // 12 lines
  text += "[General]\r\n";
  // SafePorts and the [General] line make 13 stored lines, so the loop adds n - 13 more: 1037 for
  // n = 1050. An n below 13 still gives 13 lines.
  for (int i = 13; i < n; ++i) text += "Filler" + std::to_string(i) + "=x\r\n";
  return text;
}

const std::string kIllegal = Fatal("Environment Variable TrelkinDBLines illegal. Try a number >=50.");
const std::string kTooHigh = Fatal("Environment Variable TrelkinDBLines set too high.\n Try smaller number or \"AUTO\".");

}  // namespace

TEST(SettingsDbLines, Values) {
  struct Case {
    std::map<std::string, std::string> env;
    int code;
    std::string out;
  };
  const std::string usage = kBanner + Usage();
  // Accepted values run from 50 to 7200, and an empty one counts as unset. "$40" is hexadecimal
  // for 64 and so passes. 2147483647 is still read as a number and is too high, while 99999999999
  // does not fit 32 bits and is reported as illegal.
  const std::vector<Case> cases = {
      {{}, 0, usage},
      {{{"TrelkinDBLines", ""}}, 0, usage},
      {{{"TrelkinDBLines", "50"}}, 0, usage},
      {{{"TrelkinDBLines", " 7200"}}, 0, usage},
      {{{"TRELKINDBLINES", "$40"}}, 0, usage},
      {{{"TrelkinDBLines", "49"}}, 50, kBanner + kIllegal},
      {{{"TrelkinDBLines", "0"}}, 50, kBanner + kIllegal},
      {{{"TrelkinDBLines", "-100"}}, 50, kBanner + kIllegal},
      {{{"TrelkinDBLines", "abc"}}, 50, kBanner + kIllegal},
      {{{"TrelkinDBLines", "100x"}}, 50, kBanner + kIllegal},
      {{{"TrelkinDBLines", "7201"}}, 52, kBanner + kTooHigh},
      {{{"TrelkinDBLines", "2147483647"}}, 52, kBanner + kTooHigh},
      {{{"TrelkinDBLines", "99999999999"}}, 50, kBanner + kIllegal},
  };
  E2eRig t(Ini());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.empty() ? "unset" : c.env.begin()->first + "=" + c.env.begin()->second);
    RunResult r = t.Run({"-?"}, std::string(), c.env);
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(SettingsDbLines, CapacityDecidesWhatLoads) {
  const std::string path = "trelkin.ini";
  E2eRig t(IniOfLines(1050));
  EXPECT_EQ(t.Run({"-?"}).exitCode, 0);  // unset: 1050 lines
  // One place fewer than the file needs is enough to fail, so the limit is exact.
  EXPECT_EQ(t.Run({"-?"}, std::string(), {{"TrelkinDBLines", "1049"}}).exitCode, 55);

  E2eRig u(IniOfLines(1051));
  RunResult r = u.Run({"-?"});
  EXPECT_EQ(r.exitCode, 55);
  EXPECT_EQ(r.out, kBanner + Fatal("Too many lines in " + u.RealDir() + path + "."));
  // The same file loads once the table has one more place, so it was the capacity that stopped it
  // and not the content.
  EXPECT_EQ(u.Run({"-?"}, std::string(), {{"TrelkinDBLines", "1051"}}).exitCode, 0);
}

TEST(SettingsDbLines, AutoInAnyCaseShowsTheTwoLinesAtEveryVerbosity) {
  E2eRig t(Ini("Verbose=0\r\n"));
  const std::string head = " Trelkin has ";
  const std::string middle = "kB for DataBase available.\n Maximum DB-Lines auto-set to ";
  const std::string tail = ".\n" + Fatal("Target Filename required.");
  for (const std::string value : {"AUTO", "auto", "Auto"}) {
    SCOPED_TRACE(value);
    // Leaving out the target file name ends the run right after the two lines, which gives the
    // output a fixed tail to compare with.
    RunResult r = t.Run({"-v0", "bw"}, std::string(), {{"TrelkinDBLines", value}});
    EXPECT_EQ(r.exitCode, 121);
    // kBanner, head, kB, middle, lines, tail
    ASSERT_EQ(r.out.rfind(kBanner + head, 0), 0u) << r.out;
    std::size_t pos = kBanner.size() + head.size();
    std::size_t used = 0;
    // Reads the number at pos, and used tells how many characters it took, so pos can step over it
    // to the next fixed text.
    const long kb = std::stol(r.out.substr(pos), &used);
    pos += used;
    ASSERT_EQ(r.out.compare(pos, middle.size(), middle), 0) << r.out;
    pos += middle.size();
    const long maxLines = std::stol(r.out.substr(pos), &used);
    EXPECT_EQ(r.out.substr(pos + used), tail) << r.out;
    // At most ten blocks of 65,528 bytes are counted: 639 kB, 7200 lines.
    EXPECT_LE(kb, 639);
    // Ten full blocks of 720 lines give 7200.
    EXPECT_LE(maxLines, 7200);
    // The line count follows from the bytes, which lie within this kB.
    auto formula = [](long bytes) {
      const long rest = bytes % 65528;
      // A full block follows the same rule as a partial one: (65528 - 8) / 91 is 720. The test for
      // 8 keeps a small remainder from giving a negative count.
      return (bytes / 65528) * 720 + (rest >= 8 ? (rest - 8) / 91 : 0);
    };
    // The kB figure is rounded down, so the true size lies anywhere in a span of 1024 bytes. For
    // 639 kB the bounds are 7189 and 7200 lines.
    EXPECT_GE(maxLines, formula(kb * 1024));
    EXPECT_LE(maxLines, formula(kb * 1024 + 1023));
  }
}
