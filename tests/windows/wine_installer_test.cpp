// The setup program of the Windows build under wine: a silent install puts
// the programs into Program Files\Trelkin with the Start menu entries, the
// entry in "Apps and features" and the folder on the user's PATH; the
// installed trelkin.exe identifies the simulated unit with the user's own
// settings file, and trelkin-gpx.exe exports as this build's does; a
// silent uninstall takes out everything it put in and nothing else. The
// PATH keeps every other entry, and one it cannot edit safely is left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/e2erig.h"
#include "support/wait.h"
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

const std::string kSample = std::string(TRELKIN_SOURCE_DIR) + "/sim/data/sample.wpt";
const std::string kUninstallKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Trelkin";

// Names under folder, relative, folders with a final "/".
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(e.path(), folder).generic_string();
    names.insert(e.is_directory() ? name + "/" : name);
  }
  return names;
}

class WindowsInstaller : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { prefix_ = new WinePrefix(true); }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(prefix_->ready()) << "no wine prefix"; }

  // A Windows program or command in the prefix.
  static RunResult Windows(const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions o;
    o.args = args;
    o.cwd = cwd;
    o.env = prefix_->Env();
    o.timeout = std::chrono::milliseconds(120000);
    return RunProgram(Wine(), o);
  }

  // The Unix path of a Windows one.
  static fs::path Unix(const std::string& windowsPath) {
    RunOptions o;
    o.args = {"-u", windowsPath};
    o.env = prefix_->Env();
    std::string out = RunProgram(Wine() + "path", o).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  static std::string Expand(const std::string& variable) {
    std::string out = Windows({"cmd", "/c", "echo %" + variable + "%"}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  // The user's PATH in the registry; nullopt when there is none.
  static std::optional<std::string> UserPath() {
    const RunResult r = Windows({"reg", "query", "HKCU\\Environment", "/v", "Path"});
    for (const std::string type : {"REG_EXPAND_SZ    ", "REG_SZ    "}) {
      const std::size_t at = r.out.find(type);
      if (r.exitCode != 0 || at == std::string::npos) continue;
      std::string value = r.out.substr(at + type.size());
      return value.substr(0, value.find_first_of("\r\n"));
    }
    return std::nullopt;
  }

  static void SetUserPath(const std::optional<std::string>& value) {
    if (value) {
      ASSERT_EQ(Windows({"reg", "add", "HKCU\\Environment", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d", *value, "/f"})
                    .exitCode,
                0);
    } else {
      Windows({"reg", "delete", "HKCU\\Environment", "/v", "Path", "/f"});
    }
  }

  static bool KeyExists(const std::string& key) { return Windows({"reg", "query", key}).exitCode == 0; }

  static RunResult Install(const std::string& folder) {
    return Windows({TRELKIN_WINDOWS_INSTALLER, "/S", "/D=" + folder});
  }

  // The uninstaller goes on as a copy of itself in the temporary folder
  // after the one started has ended; its last steps take out
  // Uninstall.exe and then the folder, unless something else is in it.
  static RunResult Uninstall(const std::string& folder, bool somethingElseThere = false) {
    const RunResult r = Windows({folder + "\\Uninstall.exe", "/S"});
    const fs::path program = Unix(folder);
    EXPECT_TRUE(testing_support::Eventually(
        [&] { return !fs::exists(program / "Uninstall.exe") && (somethingElseThere || !fs::exists(program)); },
        std::chrono::milliseconds(60000)))
        << "the uninstaller did not finish";
    return r;
  }

  static WinePrefix* prefix_;
};

WinePrefix* WindowsInstaller::prefix_ = nullptr;

TEST_F(WindowsInstaller, InstallsRunsAndUninstallsLeavingTheUsersFiles) {
  const std::string folder = "C:\\Program Files\\Trelkin";
  SetUserPath("C:\\Tools;%USERPROFILE%\\bin");
  // The user's own settings, for the unit the test starts below.
  const fs::path appData = Unix(Expand("APPDATA"));
  ASSERT_FALSE(appData.empty());
  fs::create_directories(appData / "Trelkin");
  const std::string settings = "[General]\r\nPort=COM1\r\n[COM1]\r\nSpeed=115200\r\n";
  testing_support::TempDir work;  // the user's folder for backups
  {
    std::ofstream(appData / "Trelkin" / "trelkin.ini", std::ios::binary) << settings;
  }

  const RunResult installed = Install(folder);
  ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;
  const fs::path program = Unix(folder);
  const std::set<std::string> files = Tree(program);
  for (const std::string name : {"trelkin.exe", "trelkin-gpx.exe", "TRELKIN.TXT", "README.txt", "LICENSE.txt",
                                 "LICENSE-expat.txt", "examples/trelkin.ini", "Uninstall.exe"}) {
    EXPECT_EQ(files.count(name), 1u) << name;
  }
  // No settings file beside the program, where it would shadow the user's.
  EXPECT_EQ(files.count("trelkin.ini"), 0u);
  const fs::path menu = Unix(Expand("ProgramData")) / "Microsoft/Windows/Start Menu/Programs/Trelkin";
  std::set<std::string> entries = {"Trelkin command prompt.lnk", "Trelkin manual.lnk", "Uninstall Trelkin.lnk"};
  if (files.count("trelkin-ui.exe") != 0) entries.insert("Trelkin.lnk");  // the window program, where built
  EXPECT_EQ(Tree(menu), entries);
  // The prompt's command line puts this folder first on its PATH.
  std::string utf16;
  for (const char c : "set \"PATH=" + folder + ";%PATH%\"") utf16 += std::string{c, '\0'};
  EXPECT_NE(ReadFile((menu / "Trelkin command prompt.lnk").string()).find(utf16), std::string::npos);
  EXPECT_TRUE(KeyExists(kUninstallKey));
  EXPECT_EQ(UserPath(), "C:\\Tools;%USERPROFILE%\\bin;" + folder);

  {
    E2eRig rig;
    ASSERT_TRUE(rig.sim.Start(rig.dir, {"--data", kSample}));
    fs::remove(prefix_->com1());
    fs::create_symlink(rig.sim.device(), prefix_->com1());
    const RunResult identified = Windows({folder + "\\trelkin.exe", "i", "-v2"}, work.path());
    EXPECT_EQ(identified.exitCode, 0) << identified.out;
    EXPECT_NE(identified.out.find("SIM 315"), std::string::npos) << identified.out;
    // Read from the user's folder (the name in whichever case it was found).
    EXPECT_NE(identified.out.find("Settings read from " + Expand("APPDATA") + "\\Trelkin\\trelkin."), std::string::npos)
        << identified.out;
  }
  work.Write("sample.wpt", ReadFile(kSample));
  const RunResult exported = Windows({folder + "\\trelkin-gpx.exe", "export", "sample.wpt", "-o", "w.gpx"}, work.path());
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  RunOptions o;
  o.args = {"export", "sample.wpt", "-o", "l.gpx"};
  o.cwd = work.path();
  ASSERT_EQ(RunProgram(TRELKIN_GPX_BINARY, o).exitCode, 0);
  EXPECT_TRUE(work.Read("w.gpx") == work.Read("l.gpx"));

  // A file of the user's in the program's folder outlives the uninstall.
  { std::ofstream(program / "mine.wpt", std::ios::binary) << "mine\r\n"; }
  const RunResult removed = Uninstall(folder, true);
  EXPECT_EQ(removed.exitCode, 0) << removed.out << removed.err;
  EXPECT_EQ(Tree(program), std::set<std::string>{"mine.wpt"});
  EXPECT_FALSE(fs::exists(menu));
  EXPECT_FALSE(KeyExists(kUninstallKey));
  EXPECT_FALSE(KeyExists("HKLM\\Software\\Trelkin"));
  EXPECT_EQ(UserPath(), "C:\\Tools;%USERPROFILE%\\bin");
  EXPECT_EQ(ReadFile((appData / "Trelkin" / "trelkin.ini").string()), settings);
  EXPECT_TRUE(work.Exists("w.gpx"));
  fs::remove_all(program);
  fs::remove_all(appData / "Trelkin");
}

// The PATH entry goes in and out; every other entry stays as it was, and a
// PATH the setup program cannot hold whole is never touched.
TEST_F(WindowsInstaller, ThePathGetsItsEntryAndBackExactly) {
  const std::string folder = "C:\\Trelkin";
  std::string longPath;
  while (longPath.size() < 1100) longPath += "C:\\Some\\Long\\Folder" + std::to_string(longPath.size()) + ";";
  const struct {
    std::optional<std::string> before, installed;
  } cases[] = {
      {std::nullopt, folder},
      {"C:\\a;;%SystemRoot%\\x;", "C:\\a;;%SystemRoot%\\x;;" + folder},
      {"C:\\a;c:\\trelkin\\;C:\\b", "C:\\a;c:\\trelkin\\;C:\\b"},  // the user's own entry, kept
      {longPath, longPath},                                          // too long to read
      {longPath.substr(0, 1015), longPath.substr(0, 1015)},         // too long to grow
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before->substr(0, 40) : "(none)");
    SetUserPath(c.before);
    ASSERT_EQ(Install(folder).exitCode, 0);
    EXPECT_EQ(UserPath(), c.installed);
    ASSERT_EQ(Uninstall(folder).exitCode, 0);
    EXPECT_EQ(UserPath(), c.before);
    EXPECT_TRUE(Tree(Unix(folder)).empty());
  }
}

}  // namespace
