// --help and --version of trelkin, trelkin-gpx and trelkin-sim, answered
// as GNU programs answer them, and the arguments that only look like them.
#include <gtest/gtest.h>

#include "cli_helpers.h"

using namespace cli_test;
using testing_support::RunOptions;
using testing_support::RunProgram;

namespace {

// An empty path stands for the copy that the rig runs itself; otherwise path names the binary to
// start. RunIt makes that choice.
struct Program {
  const char* name;
  std::string path;
};
const Program kTrelkin{"trelkin", ""};  // the rig's installed copy
const Program kGpx{"trelkin-gpx", TRELKIN_GPX_BINARY};
const Program kSim{"trelkin-sim", TRELKIN_SIM_BINARY};

// Both ways take the same arguments and extra environment from the rig, so one table of cases can
// mix the three programs and be checked by one loop.
RunResult RunIt(const E2eRig& rig, const Program& program, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}) {
  if (program.path.empty()) return rig.Run(args, std::string(), env);
  return RunProgram(program.path, rig.Options(args, std::string(), env));
}

// Serves the failure trace alone; the programs get the arguments as a list, so blanks inside one
// are not split.
std::string Join(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(GnuOptions, EveryProgramAnswersBothWhereverTheyStand) {
  E2eRig rig(Ini());
  struct Case {
    const Program& program;
    std::vector<std::string> args;
    std::string out;  // standard output: the whole of it, or its start
    bool whole;
  };
  // The rows put other arguments on either side of the option: of "--version" and "--help" the
  // first one wins, and neither "-nonsense" before it nor "--bogus" after it raises an error.
  const Case cases[] = {
      {kTrelkin, {"--version"}, "trelkin 1.0.0\n", true},
      {kTrelkin, {"i", "-v3", "--version", "--help"}, "trelkin 1.0.0\n", true},
      {kTrelkin, {"--help"}, Usage(), true},
      {kTrelkin, {"bw", "-nonsense", "--help"}, Usage(), true},
      {kGpx, {"--version"}, "trelkin-gpx 1.0.0\n", true},
      {kGpx, {"export", "a.wpt", "--version"}, "trelkin-gpx 1.0.0\n", true},
      {kGpx, {"--help"}, "Usage: trelkin-gpx export BACKUP", false},
      {kSim, {"--version"}, "trelkin-sim 1.0.0\n", true},
      {kSim, {"--speed", "0", "--version", "--bogus"}, "trelkin-sim 1.0.0\n", true},
      {kSim, {"--help"}, "usage: trelkin-sim [options]\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + Join(c.args));
    const RunResult r = RunIt(rig, c.program, c.args);
    EXPECT_EQ(r.exitCode, 0);
    // With whole false only as many characters as c.out has are compared, so the rest of a long
    // help text may change without breaking the test.
    EXPECT_EQ(c.whole ? r.out : r.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(r.err, "");
  }
}

// Neither the settings file nor the environment is read, so a broken one
// changes nothing, and the usage text gives the built-in defaults.
TEST(GnuOptions, TrelkinAnswersWithoutReadingItsSettings) {
  E2eRig rig(Ini("Port=COM4\r\n"));
  // "abc" is no number, so a run that did read this variable as a size would have something to
  // complain about.
  const std::map<std::string, std::string> badSize{{"TrelkinDBLines", "abc"}};
  EXPECT_EQ(rig.Run({"--help"}).out, Usage(1));
  rig.dir.Write("trelkin.ini", "");
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const RunResult r = rig.Run({option}, std::string(), badSize);
    EXPECT_EQ(r.exitCode, 0);
    // The std::string makes this a comparison of text; two bare char pointers would be compared by
    // address.
    EXPECT_EQ(r.out, option == std::string("--help") ? Usage() : "trelkin 1.0.0\n");
  }
}

TEST(GnuOptions, LookalikesKeepTheirErrors) {
  E2eRig rig(Ini());
  // Matching is exact: other case, an attached value, an added letter, a third dash, a bare "--"
  // and an abbreviation are each refused as unknown.
  for (const char* option : {"--HELP", "--Version", "--help=1", "--versions", "--", "---help", "--h", "--v3"}) {
    SCOPED_TRACE(option);
    const RunResult r = rig.Run({"i", option});
    EXPECT_EQ(r.exitCode, 110);
    EXPECT_EQ(r.out, kBanner + Fatal(std::string("Unknown Option(") + option + ")."));
  }

  struct Case {
    const Program& program;
    std::vector<std::string> args;
    int code;
    std::string err;  // the start of standard error
  };
  // In these rows code 2 goes with an argument that is not understood, code 1 with a file that
  // cannot be read. trelkin-sim names an option without its value, so "--help=1" is reported as
  // "--help".
  const Case cases[] = {
      {kGpx, {"--versions"}, 2, "trelkin-gpx: error: unknown command '--versions'\n"},
      {kGpx, {"export", "a.wpt", "--helps"}, 2, "trelkin-gpx: error: unknown option '--helps'\n"},
      // After "--", and as an option's value, it is a file name.
      {kGpx, {"export", "--", "--version"}, 1, "trelkin-gpx: error: --version: cannot open"},
      {kGpx, {"export", "a.wpt", "-o", "--help"}, 1, "trelkin-gpx: error: a.wpt: cannot open"},
      {kSim, {"--versions"}, 2, "trelkin-sim: unknown option --versions (see --help)\n"},
      {kSim, {"--help=1"}, 2, "trelkin-sim: unknown option --help (see --help)\n"},
      {kSim, {"--data", "--version"}, 1, "trelkin-sim: cannot read --version"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program.name) + " " + Join(c.args));
    const RunResult r = RunIt(rig, c.program, c.args);
    EXPECT_EQ(r.exitCode, c.code);
    // Only the start is fixed, because some rows leave out how the message goes on after "cannot
    // open".
    EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
