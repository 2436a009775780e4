// Where the settings file and the description database are found: beside
// the program first, else the user's configuration folder, else each
// system configuration folder; the first file found is used whole. The
// file TRELKIN_SETTINGS names stands in for all of them.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_helpers.h"

using namespace cli_test;
namespace fs = std::filesystem;

namespace {

struct Places : E2eRig {
  Places() : E2eRig("") {}
  std::string root = RealDir();
  // HOME and both XDG folders inside the test folder; "" unsets one.
  std::map<std::string, std::string> env = {{"HOME", root + "home"},
                                            {"XDG_CONFIG_HOME", root + "config"},
                                            {"XDG_CONFIG_DIRS", root + "xdg1:" + root + "xdg2"}};

  std::string Put(const std::string& folder, const std::string& name, const std::string& text) const {
    fs::create_directories(root + folder);
    dir.Write(folder + "/" + name, text);
    return root + folder + "/" + name;
  }
  RunResult RunHere(const std::vector<std::string>& args) const {
    std::map<std::string, std::string> set;
    std::vector<std::string> unset;
    for (const auto& [k, v] : env) {
      if (v.empty())
        unset.push_back(k);
      else
        set[k] = v;
    }
    testing_support::RunOptions o = Options(args, "", set);
    o.unsetEnv.insert(o.unsetEnv.end(), unset.begin(), unset.end());
    return testing_support::RunProgram(exe, o);
  }
};

TEST(SettingsPlaces, FirstFileFoundIsUsedWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> files;  // folder, port of its Port= key
    std::vector<std::string> unset;
    int port;  // 0: none found
    std::string folder;
  } cases[] = {
      {"beside the program wins", {{"", 2}, {"config/trelkin", 3}}, {}, 2, ""},
      {"user's folder before the system's", {{"config/trelkin", 3}, {"xdg1/trelkin", 4}}, {}, 3, "config/trelkin"},
      {"~/.config without XDG_CONFIG_HOME", {{"home/.config/trelkin", 5}, {"xdg2/trelkin", 4}}, {"XDG_CONFIG_HOME"},
       5, "home/.config/trelkin"},
      {"system folders in their order", {{"xdg2/trelkin", 4}, {"home/.config/trelkin", 5}}, {}, 4, "xdg2/trelkin"},
      {"a folder without the file is passed", {{"xdg1", 6}, {"xdg1/trelkin/sub", 6}}, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Places t;
    for (const std::string& name : c.unset) t.env[name] = "";
    // Every later file carries a bad key that would end the run if it were
    // read as well.
    bool first = true;
    for (const auto& [folder, port] : c.files) {
      const std::string text = Ini("Port=COM" + std::to_string(port) + "\r\n" + (first ? "" : "Verbose=x\r\n"));
      if (folder.empty()) t.dir.Write("trelkin.ini", text);
      else t.Put(folder, first ? "TRELKIN.INI" : "trelkin.ini", text);
      first = false;
    }
    RunResult r = t.RunHere({"-?"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    if (c.port == 0) {
      EXPECT_EQ(r.out, kBanner + "WARNING: " + t.root + "trelkin.INI not present.\n" + Usage()) << r.out;
      continue;
    }
    EXPECT_EQ(r.out, kBanner + Usage(c.port));

    // -v2 names the file read, unless it is the one beside the program.
    r = t.RunHere({"-v2", "r", "missing.wpt"});
    EXPECT_EQ(r.exitCode, 130) << r.out;
    const std::string trace = "V2-2:Settings read from " + t.root + c.folder + "/TRELKIN.INI.\n";
    EXPECT_EQ(r.out.find(trace) != std::string::npos, !c.folder.empty()) << r.out;
    EXPECT_EQ(r.out.find("Settings read from"), r.out.rfind("Settings read from")) << r.out;
  }
}

// TRELKIN_SETTINGS names the one file to read, wherever the others are;
// unset or empty, the usual places count.
TEST(SettingsPlaces, TheVariableNamesTheOneFileRead) {
  Places t;
  t.dir.Write("trelkin.ini", Ini("Port=COM2\r\n"));
  const std::string named = t.Put("elsewhere", "mine.ini", Ini("Port=COM3\r\n"));
  const std::string missing = t.root + "elsewhere/gone.ini";
  struct Case {
    const char* name;
    std::string value;  // "" unsets it
    std::string out;
  } cases[] = {
      {"named", named, kBanner + Usage(3)},
      {"unset", "", kBanner + Usage(2)},
      {"a missing file: its warning and the defaults", missing,
       kBanner + "WARNING: " + missing + " not present.\n" + Usage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.env["TRELKIN_SETTINGS"] = c.value;
    RunResult r = t.RunHere({"-?"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, c.out);
    // -v2 names the named file when it was read.
    r = t.RunHere({"-v2", "r", "missing.wpt"});
    EXPECT_EQ(r.exitCode, 130) << r.out;
    EXPECT_EQ(r.out.find("V2-2:Settings read from " + named + ".\n") != std::string::npos, c.value == named) << r.out;
    EXPECT_EQ(r.out.find("Settings read from"), r.out.rfind("Settings read from")) << r.out;
  }
  // Read by the usual rules: a line too long ends the run, naming the file.
  t.Put("elsewhere", "mine.ini", "[General]\r\nVerbose=1" + std::string(90, ' ') + "x\r\n");
  t.env["TRELKIN_SETTINGS"] = named;
  const RunResult r = t.RunHere({"-?"});
  EXPECT_EQ(r.exitCode, 55);
  EXPECT_EQ(r.out.rfind(kBanner + "\nFATAL ERROR: Error reading " + named + ", Line 2", 0), 0u) << r.out;
}

TEST(SettingsPlaces, DescriptionDatabaseInAConfigurationFolder) {
  Places t;
  t.Put("config/trelkin", "trelkin.ini", Ini("Timeout=0.1\r\n"));
  t.dir.Write("in.wpt", "$PMGNWPL,4917.160,N,12310.640,W,0000000,M,HOME 1,Capitol Hill,a*1A\r\n");
  // The program's folder and the current folder have none; the first
  // system folder has one without the section, which ends the search.
  t.Put("xdg2/trelkin", "Trelkin.db", "[TRELKIN]\r\nHOME 1a=Home\r\n");
  RunResult r = t.RunHere({"-v2", "r", "in.wpt", "#HOME"});
  EXPECT_NE(r.out.find("V2-2:Found trelkin.DB, Section TRELKIN in " + t.root + "xdg2/trelkin.\n"), std::string::npos)
      << r.out;

  t.Put("xdg1/trelkin", "trelkin.DB", "[OTHER]\r\nX=y\r\n");
  r = t.RunHere({"-v2", "r", "in.wpt", "#HOME"});
  EXPECT_EQ(r.exitCode, 132) << r.out;
  EXPECT_EQ(r.out.find("Found trelkin.DB"), std::string::npos) << r.out;
}

TEST(SettingsPlaces, DeviceHintNamesTheFileRead) {
  Places t;
  const std::string ini = t.Put("config/trelkin", "trelkin.ini", Ini());
  const RunResult r = t.RunHere({"i", "-timeout=0.1"});
  EXPECT_EQ(r.exitCode, 151) << r.out;
  EXPECT_NE(r.out.find(". Name the device the unit is connected to with Device= in section [COM1] of " + ini + ".\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
