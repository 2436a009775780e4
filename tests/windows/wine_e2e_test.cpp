// The Windows build, trelkin.exe, under wine against the simulated unit,
// beside this build against an identical unit: every run must end with the
// same exit code, the same console text and byte-identical files.
//
// One wine prefix serves the whole program (making one takes seconds). Its
// COM1 is a symbolic link that each Windows run points at its own unit's
// pseudo-terminal; the settings file beside trelkin.exe names no device,
// so COM1 is the default device of port COM1 on Windows.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2erig.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing_support::Child;
using testing_support::E2eRig;
using testing_support::Eventually;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WaitForOutput;
using testing_support::Wine;
using testing_support::WinePrefix;

const std::string kSample = std::string(TRELKIN_SOURCE_DIR) + "/sim/data/sample.wpt";

// Console text without the lines that report how long something took.
std::string Untimed(const std::string& out) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line)) {
    if (line.find("Time") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

struct Outcome {
  RunResult run;
  std::string file;                 // the named file in the run's folder, "" if none
  std::vector<std::string> received;  // sentences the unit got
  std::string saved;                // the unit's lists after the run (--save)
};

class WindowsBuild : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new WinePrefix(true);
    com1_ = prefix_->com1();
  }

  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(prefix_->ready()) << "no wine prefix"; }

  static std::map<std::string, std::string> WineEnv() { return prefix_->Env(); }

  // Points wine's COM1 at the rig's unit.
  static void AttachCom1(const E2eRig& rig) {
    const std::string fresh = com1_ + ".new";
    fs::remove(fresh);
    fs::create_symlink(rig.sim.device(), fresh);
    fs::rename(fresh, com1_);
  }

  // Installs trelkin.exe in the rig's folder with settings for COM1 at the
  // speed of the tests' units; extra goes into [COM1].
  static std::string InstallWindows(E2eRig& rig, const std::string& general = "", const std::string& com1 = "") {
    const std::string exe = rig.dir.File("trelkin.exe");
    fs::copy_file(TRELKIN_WINDOWS_BINARY, exe, fs::copy_options::overwrite_existing);
    rig.dir.Write("trelkin.ini", "[General]\r\n" + general + "[COM1]\r\nSpeed=115200\r\n" + com1);
    return exe;
  }

  static RunOptions WindowsOptions(const E2eRig& rig, const std::string& exe, const std::vector<std::string>& args,
                                   std::optional<std::string> input = std::string()) {
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    return rig.Options(all, std::move(input), WineEnv());
  }

  static Outcome Collect(const E2eRig& rig, RunResult run, const std::string& file, bool saves) {
    Outcome o;
    o.run = std::move(run);
    if (!file.empty() && rig.dir.Exists(file)) o.file = rig.dir.Read(file);
    o.received = rig.sim.Received();
    if (saves) {
      rig.sim.Transcript();  // the unit has taken in everything sent
      o.saved = rig.dir.Read("unit.wpt");
    }
    return o;
  }

  // One run of each build against a fresh unit started with simArgs; file
  // is what the run writes, input its standard input. A file named in
  // prepare is put in the folder first (a backup to restore or overwrite).
  static std::pair<Outcome, Outcome> Both(const std::vector<std::string>& args,
                                          const std::vector<std::string>& simArgs, const std::string& file,
                                          const std::pair<std::string, std::string>& prepare = {},
                                          const std::string& input = "") {
    const bool saves = std::find(simArgs.begin(), simArgs.end(), "--save") != simArgs.end();
    std::pair<Outcome, Outcome> both;
    {
      E2eRig rig;
      EXPECT_TRUE(rig.Start(simArgs));
      if (!prepare.first.empty()) rig.dir.Write(prepare.first, prepare.second);
      both.first = Collect(rig, rig.Run(args, input), file, saves);
    }
    {
      E2eRig rig;
      EXPECT_TRUE(rig.sim.Start(rig.dir, simArgs));
      if (!prepare.first.empty()) rig.dir.Write(prepare.first, prepare.second);
      AttachCom1(rig);
      const std::string exe = InstallWindows(rig);
      both.second = Collect(rig, RunProgram(Wine(), WindowsOptions(rig, exe, args, input)), file, saves);
    }
    return both;
  }

  static void ExpectSame(const std::pair<Outcome, Outcome>& both) {
    const Outcome& linux = both.first;
    const Outcome& windows = both.second;
    EXPECT_FALSE(windows.run.timedOut);
    EXPECT_EQ(windows.run.exitCode, linux.run.exitCode) << windows.run.out << windows.run.err;
    EXPECT_EQ(Untimed(windows.run.out), Untimed(linux.run.out));
    EXPECT_EQ(windows.file, linux.file);
    EXPECT_EQ(windows.received, linux.received);
    EXPECT_EQ(windows.saved, linux.saved);
  }

  static WinePrefix* prefix_;
  static std::string com1_;
};

WinePrefix* WindowsBuild::prefix_ = nullptr;
std::string WindowsBuild::com1_;

TEST_F(WindowsBuild, IdentifiesTheUnitAsThisBuildDoes) {
  const auto both = Both({"i"}, {"--data", kSample}, "");
  ExpectSame(both);
  EXPECT_EQ(both.second.run.exitCode, 0);
  EXPECT_NE(both.second.run.out.find("SIM 315"), std::string::npos);
  // Console lines end with LF alone, as on every platform.
  EXPECT_EQ(both.second.run.out.find('\r'), std::string::npos);
}

TEST_F(WindowsBuild, BackupsAreByteIdenticalWithAndWithoutHandshake) {
  const std::vector<std::vector<std::string>> runs = {
      {"bw", "backup.wpt"},
      {"ba", "backup.wpt"},
      {"ba", "backup.wpt", "-hs"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : std::string()));
    // A unit that waits long for each acknowledgement, so that a slow start
    // of wine on a loaded machine never makes it send a sentence twice.
    const auto both = Both(args, {"--data", kSample, "--ack-timeout-ms", "20000"}, "backup.wpt");
    ExpectSame(both);
    EXPECT_EQ(both.second.run.exitCode, 0);
    EXPECT_NE(both.second.file.find("\r\n$PMGNWPL,"), std::string::npos);
  }
}

// A name beyond ASCII reaches the file system as typed: the command line
// and the file names are UTF-8 on Windows too.
TEST_F(WindowsBuild, ABackupNamedInUtf8IsWrittenUnderThatName) {
  const std::string name = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x96\xA0.wpt";  // "Grüße ■.wpt"
  const auto both = Both({"bw", name}, {"--data", kSample}, name);
  ExpectSame(both);
  EXPECT_EQ(both.second.run.exitCode, 0);
  EXPECT_FALSE(both.second.file.empty());
}

// The question about an existing file, answered through a pipe: every byte
// is a key, and the end of input is Esc (exit, the file untouched).
TEST_F(WindowsBuild, AnExistingBackupIsOverwrittenAppendedOrKeptAsAnswered) {
  // An older backup whose last line lacks its line end, so appending must end it first.
  const std::string old = "; an older backup\r\n$PMGNWPL,4726.538,N,01115.666,E,0000913,M,OLD,Old,n*00";
  for (const std::string answer : {"o", "a", ""}) {
    SCOPED_TRACE("answer '" + answer + "'");
    const auto both = Both({"bw", "backup.wpt"}, {"--data", kSample}, "backup.wpt", {"backup.wpt", old}, answer);
    ExpectSame(both);
    EXPECT_EQ(both.second.run.exitCode, 0);
    if (answer.empty()) {
      EXPECT_EQ(both.second.file, old);
    } else if (answer == "a") {
      EXPECT_EQ(both.second.file.rfind(old + "\r\n", 0), 0u);
    }
  }
}

TEST_F(WindowsBuild, RestoresABackupAsThisBuildDoes) {
  std::string backup;
  {
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--data", kSample}));
    ASSERT_EQ(rig.Run({"ba", "backup.wpt"}).exitCode, 0);
    backup = rig.dir.Read("backup.wpt");
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"r", "backup.wpt", "-yes"}, std::vector<std::string>{"r", "backup.wpt", "-yes", "-hs"}}) {
    SCOPED_TRACE(args.back());
    const auto both = Both(args, {"--save", "unit.wpt"}, "", {"backup.wpt", backup});
    ExpectSame(both);
    EXPECT_EQ(both.second.run.exitCode, 0);
    EXPECT_NE(both.second.saved.find("$PMGNTRK,"), std::string::npos);
  }
}

// The unit's line hangs up in the middle of the waypoints: the run ends as
// it does on Linux, with the same messages and the same partial file.
TEST_F(WindowsBuild, AUnitThatHangsUpEndsTheRunAsOnLinux) {
  const auto both = Both({"ba", "backup.wpt"}, {"--data", kSample, "--hangup-after", "10"}, "backup.wpt");
  ExpectSame(both);
  EXPECT_NE(both.second.run.exitCode, 0);
}

// The event stream for a front end, into a file named by a Windows path:
// the same lines as this build's, a failed run's end included.
TEST_F(WindowsBuild, TheEventStreamIsTheSameAsThisBuilds) {
  for (const std::vector<std::string>& simArgs :
       {std::vector<std::string>{"--data", kSample}, std::vector<std::string>{"--data", kSample, "--hangup-after", "10"}}) {
    SCOPED_TRACE(simArgs.back());
    const std::vector<std::string> args = {"ba", "backup.wpt", "-hs", "-timeout=2"};
    std::string linuxEvents, windowsEvents;
    int linuxCode = -1, windowsCode = -2;
    {
      E2eRig rig;
      ASSERT_TRUE(rig.Start(simArgs));
      linuxCode = rig.Run(args, std::string(), {{"TRELKIN_EVENTS", "file:" + rig.dir.File("events.jsonl")}}).exitCode;
      linuxEvents = rig.dir.Read("events.jsonl");
    }
    {
      E2eRig rig;
      ASSERT_TRUE(rig.sim.Start(rig.dir, simArgs));
      AttachCom1(rig);
      const std::string exe = InstallWindows(rig);
      RunOptions o = WindowsOptions(rig, exe, args);
      std::string path = "Z:" + rig.dir.File("events.jsonl");
      std::replace(path.begin(), path.end(), '/', '\\');
      o.env["TRELKIN_EVENTS"] = "file:" + path;
      windowsCode = RunProgram(Wine(), o).exitCode;
      windowsEvents = rig.dir.Read("events.jsonl");
    }
    EXPECT_EQ(windowsCode, linuxCode);
    EXPECT_NE(linuxEvents.find("{\"event\":\"end\",\"code\":" + std::to_string(linuxCode) + ","), std::string::npos)
        << linuxEvents;
    EXPECT_EQ(windowsEvents, linuxEvents);
  }
}

TEST_F(WindowsBuild, AMissingPortIsNamedWithWhereToSetItAndEndsAsOnLinux) {
  E2eRig linuxRig("[General]\r\nPort=COM2\r\n[COM2]\r\nDevice=/nonexistent/tty\r\n");
  const RunResult linux = linuxRig.Run({"i", "-timeout=1"});

  E2eRig rig;
  const std::string exe = InstallWindows(rig);
  rig.dir.Write("trelkin.ini", "[General]\r\nPort=COM2\r\n[COM2]\r\nDevice=COM9\r\n");
  const RunResult windows = RunProgram(Wine(), WindowsOptions(rig, exe, {"i", "-timeout=1"}));
  EXPECT_EQ(windows.exitCode, linux.exitCode);
  EXPECT_NE(windows.out.find("Cannot open serial device COM9 for COM2"), std::string::npos) << windows.out;
  EXPECT_NE(windows.out.find("Device Manager"), std::string::npos) << windows.out;
  EXPECT_NE(windows.out.find("[COM2]"), std::string::npos) << windows.out;
}

// Ctrl-C: wine turns SIGINT into the console's CTRL_C_EVENT, which the
// program's control handler takes as the user break.
TEST_F(WindowsBuild, CtrlCStopsABackupInOrderAsSigintDoes) {
  auto breakRun = [](bool windows) {
    E2eRig rig;
    EXPECT_TRUE(rig.sim.Start(rig.dir, {"--data", kSample, "--slow-ms", "200"}));
    Child child;
    if (windows) {
      AttachCom1(rig);
      const std::string exe = InstallWindows(rig);
      EXPECT_TRUE(child.Start(Wine(), WindowsOptions(rig, exe, {"ba", "backup.wpt", "-tm"}, std::nullopt)));
    } else {
      rig.Install(testing_support::IniForDevice(rig.sim.device()));
      EXPECT_TRUE(rig.Launch(child, {"ba", "backup.wpt", "-tm"}));
    }
    EXPECT_TRUE(WaitForOutput(child, "#", milliseconds(20000)));
    child.Signal(SIGINT);
    Outcome o;
    o.run = child.Wait(milliseconds(30000));
    o.received = rig.sim.Received();
    return o;
  };
  const Outcome linux = breakRun(false);
  const Outcome windows = breakRun(true);
  EXPECT_EQ(windows.run.exitCode, linux.run.exitCode) << windows.run.out;
  EXPECT_NE(windows.run.out.find("User Break!"), std::string::npos) << windows.run.out;
  ASSERT_FALSE(windows.received.empty());
  // The unit was put back into its normal mode.
  EXPECT_EQ(windows.received.back().rfind("$PMGNCMD,TOFF", 0), 0u) << windows.received.back();
  EXPECT_EQ(linux.received.back(), windows.received.back());
}

}  // namespace
