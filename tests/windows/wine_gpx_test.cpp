// trelkin-gpx.exe, the Windows build, under wine beside this build's
// trelkin-gpx: each case runs both on the same input files, each in a
// folder of its own, and wants the same exit code, the same standard output
// and error, and the same folder afterwards, file by file and byte by byte.
// So a failed run leaves no partial file on Windows either, and every
// conversion, message and place in a message is the same on both.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/gpx_fixtures.h"
#include "support/e2erig.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using testing_support::E2eRig;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::Wine;
using testing_support::WinePrefix;

using Files = std::map<std::string, std::string>;  // name -> bytes

const std::string kSample = std::string(TRELKIN_SOURCE_DIR) + "/sim/data/sample.wpt";

Files FolderContents(const std::string& folder) {
  Files files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "(not a file)";
  return files;
}

struct Outcome {
  RunResult result;
  Files after;
};

class WindowsGpx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = new WinePrefix; }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(prefix_->ready()) << "no wine prefix"; }

  // Runs args in a fresh folder holding files, with this build's program
  // or with the Windows one.
  static Outcome RunIn(bool windows, const Files& files, const std::vector<std::string>& args) {
    TempDir dir;
    for (const auto& [name, bytes] : files) dir.Write(name, bytes);
    RunOptions o;
    o.cwd = dir.path();
    o.timeout = std::chrono::milliseconds(120000);
    Outcome run;
    if (windows) {
      o.args = {TRELKIN_WINDOWS_GPX_BINARY};
      o.args.insert(o.args.end(), args.begin(), args.end());
      o.env = prefix_->Env();
      run.result = RunProgram(Wine(), o);
    } else {
      o.args = args;
      run.result = RunProgram(TRELKIN_GPX_BINARY, o);
    }
    run.after = FolderContents(dir.path());
    return run;
  }

  // Both programs on the same files; the Windows run is returned.
  static Outcome ExpectSame(const Files& files, const std::vector<std::string>& args) {
    std::string trace;
    for (const std::string& a : args) trace += a + " ";
    SCOPED_TRACE(trace);
    const Outcome linux = RunIn(false, files, args);
    const Outcome windows = RunIn(true, files, args);
    EXPECT_FALSE(windows.result.timedOut);
    EXPECT_EQ(windows.result.exitCode, linux.result.exitCode) << windows.result.err;
    EXPECT_EQ(windows.result.err, linux.result.err);
    EXPECT_TRUE(windows.result.out == linux.result.out) << "standard output differs";
    EXPECT_EQ(windows.after.size(), linux.after.size());
    for (const auto& [name, bytes] : linux.after) {
      const auto other = windows.after.find(name);
      if (other == windows.after.end()) {
        ADD_FAILURE() << "Windows made no " << name;
      } else {
        EXPECT_TRUE(other->second == bytes) << name << " differs";
      }
    }
    return windows;
  }

  static WinePrefix* prefix_;
};

WinePrefix* WindowsGpx::prefix_ = nullptr;

// The sample backup as each family's unit gives it (made by this build's
// trelkin from the simulated unit), exported, to a file and to standard
// output, and imported back to the same bytes.
TEST_F(WindowsGpx, BackupsOfEachFamilyExportAndComeBackAsOnLinux) {
  const std::vector<std::vector<std::string>> units = {
      {},
      {"--version-fields", "19,3.01,GPS 315,USA"},
      {"--version-fields", "37,4.03,SPORTRAK,EUR", "--route-no-icons"},
      {"--version-fields", "36,2.10,MERIDIAN,EUR", "--track-no-name-date"},
  };
  for (const auto& unit : units) {
    SCOPED_TRACE(unit.empty() ? "default" : unit[1]);
    std::string backup;
    {
      E2eRig rig;
      std::vector<std::string> simArgs = {"--data", kSample};
      simArgs.insert(simArgs.end(), unit.begin(), unit.end());
      ASSERT_TRUE(rig.Start(simArgs));
      ASSERT_EQ(rig.Run({"ba", "backup.wpt"}).exitCode, 0);
      backup = rig.dir.Read("backup.wpt");
    }
    const Outcome exported = ExpectSame({{"backup.wpt", backup}}, {"export", "backup.wpt", "-o", "backup.gpx"});
    ASSERT_EQ(exported.result.exitCode, 0) << exported.result.err;
    const Outcome back = ExpectSame({{"backup.gpx", exported.after.at("backup.gpx")}},
                                {"import", "backup.gpx", "-o", "back.wpt"});
    EXPECT_TRUE(back.after.at("back.wpt") == backup);
  }
  const Outcome toStdout = ExpectSame({{"sample.wpt", ReadFile(kSample)}}, {"export", "sample.wpt"});
  EXPECT_NE(toStdout.result.out.find("</gpx>"), std::string::npos);
}

TEST_F(WindowsGpx, ForeignGpxImportsAsOnLinux) {
  Files files;
  std::vector<std::string> all = {"import"};
  for (const auto& [name, bytes] : testing_support::ForeignGpx()) {
    files[name] = bytes;
    all.push_back(name);
    ExpectSame(files, {"import", name, "-o", "out.wpt"});
  }
  for (const std::vector<std::string>& unit : {std::vector<std::string>{}, {"--unit", "330"}, {"--unit", "37"}}) {
    std::vector<std::string> args = all;
    args.insert(args.end(), unit.begin(), unit.end());
    const Outcome r = ExpectSame(files, args);
    EXPECT_EQ(r.result.exitCode, 0) << r.result.err;
  }
}

// More waypoints or comments than a unit takes: nothing written unless
// --truncate, and then the same first ones.
TEST_F(WindowsGpx, TheUnitLimitsAsOnLinux) {
  auto waypoints = [](int count, int commented) {
    std::string gpx = "<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">";
    for (int i = 0; i < count; ++i)
      gpx += "<wpt lat=\"1\" lon=\"" + std::to_string(i * 0.001) + "\"><name>P" + std::to_string(i) + "</name>" +
             (i < commented ? "<cmt>c</cmt>" : "") + "</wpt>\n";
    return gpx + "</gpx>\n";
  };
  const Files files = {{"many.gpx", waypoints(501, 0)}, {"comments.gpx", waypoints(300, 201)}};
  for (const std::string name : {"many.gpx", "comments.gpx"}) {
    EXPECT_EQ(ExpectSame(files, {"import", name, "-o", "out.wpt"}).result.exitCode, 1);
    EXPECT_EQ(ExpectSame(files, {"import", name, "-o", "out.wpt", "--truncate"}).result.exitCode, 0);
  }
}

TEST_F(WindowsGpx, ErrorsSayTheSameAndLeaveTheSameFiles) {
  std::string damaged = ReadFile(kSample);
  damaged.replace(damaged.find("*17\r\n"), 3, "*18");
  const Files files = {
      {"bad.gpx", "<?xml version=\"1.0\"?>\n<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">\n<wpt lat=\"1\" "
                  "lon=\"2\">\n</gpx>\n"},
      {"kml.gpx", "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"/>\n"},
      {"text.gpx", "plain text\n"},
      {"empty.gpx", ""},
      {"external.gpx", "<!DOCTYPE gpx [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><gpx><wpt lat=\"1\" lon=\"2\">"
                       "<name>&x;</name></wpt></gpx>"},
      {"damaged.wpt", damaged},
      {"keep.wpt", "precious\r\n"},
  };
  const std::vector<std::vector<std::string>> cases = {
      {"import", "bad.gpx", "-o", "keep.wpt"},
      {"import", "kml.gpx", "-o", "keep.wpt"},
      {"import", "text.gpx", "-o", "keep.wpt"},
      {"import", "empty.gpx", "-o", "keep.wpt"},
      {"import", "nope.gpx", "-o", "keep.wpt"},
      {"import", "external.gpx", "-o", "out.wpt"},
      {"export", "bad.gpx", "-o", "keep.wpt"},
      {"export", "damaged.wpt", "-o", "damaged.gpx"},
      {"export", "keep.wpt", "-o", "./keep.wpt"},
      {"import", "bad.gpx", "-o", "no/such/folder/x.wpt"},
      {"import", "bad.gpx", "--unit", "x1"},
  };
  for (const auto& args : cases) {
    const Outcome r = ExpectSame(files, args);
    EXPECT_TRUE(r.after.at("keep.wpt") == "precious\r\n");
  }
}

// About 10 MB of GPX: a track read in pieces on several threads gives the
// backup back, and a warning and an error near its end name the same line
// and column as on Linux, the error leaving no file.
TEST_F(WindowsGpx, ALargeTrackInPiecesAsOnLinux) {
  const std::string backup = testing_support::TrackBackup(100000);
  const Outcome exported = ExpectSame({{"big.wpt", backup}}, {"export", "big.wpt", "-o", "big.gpx"});
  ASSERT_EQ(exported.result.exitCode, 0) << exported.result.err;
  const std::string gpx = exported.after.at("big.gpx");
  const Outcome back = ExpectSame({{"big.gpx", gpx}}, {"import", "big.gpx", "-o", "back.wpt"});
  EXPECT_TRUE(back.after.at("back.wpt") == backup);

  const std::size_t late = gpx.find("<trkpt lat=", gpx.size() - 2000);
  ASSERT_NE(late, std::string::npos);
  std::string warned = gpx, broken = gpx;
  warned.replace(late, 11, "<trkpt lat=\"x\" y=");
  broken.replace(late, 6, "<trkpx");
  EXPECT_EQ(ExpectSame({{"warned.gpx", warned}}, {"import", "warned.gpx", "-o", "w.wpt"}).result.exitCode, 0);
  const Outcome failed = ExpectSame({{"broken.gpx", broken}}, {"import", "broken.gpx", "-o", "b.wpt"});
  EXPECT_NE(failed.result.err.find("malformed XML"), std::string::npos) << failed.result.err;
}

// Names beyond ASCII, as typed, for the input and the output.
TEST_F(WindowsGpx, Utf8FileNamesAsOnLinux) {
  const std::string backup = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x96\xA0.wpt";  // "Grüße ■.wpt"
  const std::string gpx = "\xC3\x96sterreich \xE6\x97\x85.gpx";         // "Österreich 旅.gpx"
  const Outcome exported = ExpectSame({{backup, ReadFile(kSample)}}, {"export", backup, "-o", gpx});
  ASSERT_EQ(exported.result.exitCode, 0) << exported.result.err;
  EXPECT_EQ(ExpectSame({{gpx, exported.after.at(gpx)}}, {"import", gpx, "-o", backup}).result.exitCode, 0);
}

}  // namespace
