// The settings file beside the program: missing, unloadable, its [General]
// keys with their errors, and how they rank below the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_helpers.h"

using namespace cli_test;

namespace {

// Starts the program with different settings files and compares the exit code and console text.
// Most runs ask for the usage text with -?, which is printed only after the file has been read, so
// it shows whether the file was accepted and which port it chose. Others give an incomplete
// command or use a short timeout, so that they end without a unit. Keys are read in a fixed order,
// and the command line is applied after them.
const std::string kNoFile = Fatal("Target Filename required.");
// Tagged V3, so a run shows it only at verbosity 3.
const std::string kGuardTrace = "V3-3:NON-STOP ISR installed. Ctrl-Esc will be monitored.\n";

}  // namespace

TEST(SettingsFile, MissingFileWarnsEvenWithVerbosityZeroAndDefaultsStay) {
  // An empty text leaves the rig without a settings file, unlike the empty file written in a later
  // test.
  E2eRig t("");
  const std::string warning = "WARNING: " + t.RealDir() + "trelkin.INI not present.\n";
  // -v0 is read only after the settings file.
  RunResult r = t.Run({"-v0", "bw"});
  EXPECT_EQ(r.exitCode, 121);
  EXPECT_EQ(r.out, kBanner + warning + kNoFile);

  r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + warning + Usage());
}

TEST(SettingsFile, FoundInAnyCase) {
  E2eRig t("");
  t.dir.Write("TRELKIN.INI", Ini("Port=COM5\r\n"));
  RunResult r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 0);
  // The usage text names the port in force, so 5 proves that the file was found and read.
  EXPECT_EQ(r.out, kBanner + Usage(5));
}

TEST(SettingsFile, UnloadableFileEndsTheRunWithCode55) {
  E2eRig t("");
  const std::string path = t.RealDir() + "trelkin.ini";
  // A file that exists but holds nothing is fatal, whereas a missing one gives just a warning.
  t.dir.Write("trelkin.ini", "");
  RunResult r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 55);
  EXPECT_EQ(r.out, kBanner + Fatal("File " + path + " is empty."));

  // This line is 100 characters long: 9 for the key and value, 90 blanks and the "x". That is past
  // the 90 a settings line may have, and the final "x" keeps the blanks from being trailing ones.
  t.dir.Write("trelkin.ini", "[General]\r\nVerbose=1" + std::string(90, ' ') + "x\r\n");
  r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 55);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix. The rest of the message is left open.
  EXPECT_EQ(r.out.rfind(kBanner + "\nFATAL ERROR: Error reading " + path, 0), 0u) << r.out;
}

TEST(SettingsFile, FolderNameIsNoReasonOfAFailedLoad) {
  // An empty file in a folder whose name reads like the open failure's text
  // is still an unloadable file, not a missing one.
  E2eRig t;
  t.InstallAs("could not open/trelkin");
  t.dir.Write("could not open/trelkin.ini", "");
  RunResult r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 55) << r.out;
}

TEST(SettingsFile, BadGeneralKeysEndTheRun) {
  struct Case {
    std::string line;
    int code;
    std::string text;
  };
  // The numeric rows lie just outside their limits or are no number at all. 65537 would become 1
  // if it were cut to 16 bits, and it must still be refused. A Port value without COM gives 61,
  // while COM with a missing or wrong number gives 62.
  const std::vector<Case> cases = {
      {"Verbose=10", 60, "INI-Entry 'Verbose' illegal. Can be 0..9."},
      {"Verbose=x", 60, "INI-Entry 'Verbose' illegal. Can be 0..9."},
      {"Verbose=", 60, "INI-Entry 'Verbose' illegal. Can be 0..9."},
      {"Port=LPT1", 61, "INI-Entry 'Port' illegal. Must be COMx (x=1..6)"},
      {"Port=COM7", 62, "INI-Entry 'Port': Comport must be COM1..COM6."},
      {"Port=COM", 62, "INI-Entry 'Port': Comport must be COM1..COM6."},
      {"Timeout=-0.5", 63, "INI-Entry 'Timeout' illegal. Must be 0.0-3600.0[s]."},
      {"Timeout=3600.1", 63, "INI-Entry 'Timeout' illegal. Must be 0.0-3600.0[s]."},
      {"Timeout=ten", 63, "INI-Entry 'Timeout' illegal. Must be 0.0-3600.0[s]."},
      {"Retries=1001", 64, "INI-Entry 'Retries' illegal. Must be 0-1000."},
      {"Retries=-1", 64, "INI-Entry 'Retries' illegal. Must be 0-1000."},
      {"Retries=65537", 64, "INI-Entry 'Retries' illegal. Must be 0-1000."},
      {"Hash=5001", 65, "INI-Entry 'Hash' illegal. Must be 0-5000."},
      {"HashFactor=x", 65, "INI-Entry 'HashFactor' illegal. Must be 0-5000."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    E2eRig t(Ini(c.line + "\r\n"));
    // Even a usage request comes too late: the file is read first.
    RunResult r = t.Run({"-?"});
    EXPECT_EQ(r.exitCode, c.code);
    EXPECT_EQ(r.out, kBanner + Fatal(c.text));
  }
}

TEST(SettingsFile, FirstBadKeyInReadingOrderWins) {
  // Retries is read before Hash, Port before Timeout, whatever the file's order.
  E2eRig t(Ini("Hash=9999\r\nRetries=9999\r\n"));
  // Hash would have given 65, and it stands first in the file.
  EXPECT_EQ(t.Run({"-?"}).exitCode, 64);
  E2eRig u(Ini("Timeout=-1\r\nPort=COM9\r\n"));
  EXPECT_EQ(u.Run({"-?"}).exitCode, 62);
}

TEST(SettingsFile, GoodValuesAreAccepted) {
  // The numbers sit on their limits, and "$1" is hexadecimal. Port is read in any case and ignores
  // what follows the digit, so com2X is COM2. Flags with an empty or unknown value do not end the
  // run.
  E2eRig t(Ini("Verbose=$1\r\nPort=com2X\r\nTimeout=0\r\nRetries= 1000\r\nHash=0\r\nHashFactor=5000\r\n"
                  "Handshake=\r\nTransferMode=whatever\r\n"));
  RunResult r = t.Run({"-?"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, kBanner + Usage(2));
}

TEST(SettingsFile, CommandLineOverridesKeys) {
  E2eRig t(Ini("Port=COM2\r\nVerbose=2\r\n"));
  EXPECT_EQ(t.Run({"-pCOM3", "-?"}).out, kBanner + Usage(3));
  // The key's verbosity holds until -v changes it.
  EXPECT_EQ(t.Run({"bw", "Mixed.Wpt", "-v1", "-DEBUG=VERSION"}).out,
            kBanner + "V2-2:Command Line Parsing - Filename accepted:Mixed.Wpt\n" + kVersionTags);
  EXPECT_EQ(t.Run({"-v1", "bw", "Mixed.Wpt", "-DEBUG=VERSION"}).out, kBanner + kVersionTags);
}

TEST(SettingsFile, VerbosityKeyGovernsLaterWarnings) {
  E2eRig quiet(Ini("Verbose=0\r\n"));
  // A section makes no sense for the command i and normally brings a warning, which the key's
  // level 0 must hold back.
  RunResult r = quiet.Run({"i", "-sHOME", "-timeout=0.2"});
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;

  // The same file with -v1 shows the warning, so it was the verbosity that silenced it.
  r = quiet.Run({"-v1", "i", "-sHOME", "-timeout=0.2"});
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_NE(r.out.find("WARNING: DB Section specified on non-restore command. Discarded.\n"), std::string::npos)
      << r.out;
}

TEST(SettingsFile, GuardFlags) {
  // The guard is installed when any of the three flags is on; its trace shows it.
  struct Case {
    std::string lines;
    bool guard;
  };
  // Just some spellings switch a flag on: 1, Yes and on do, while True and 2 count as off. A flag
  // left out keeps its default, so both defaults must be switched off before DisableBoot can be
  // tested alone.
  const std::vector<Case> cases = {
      {"", true},  // DisableBreak and DisableCtrlC are on by default
      {"DisableBreak=0\r\nDisableCtrlC=no\r\n", false},
      {"DisableBreak=True\r\nDisableCtrlC=2\r\nDisableBoot=off\r\n", false},
      {"DisableBreak=0\r\nDisableCtrlC=0\r\nDisableBoot=Yes\r\n", true},
      {"DisableBreak=0\r\nDisableCtrlC=0\r\nDisableBoot=on\r\n", true},
      {"DisableBreak=0\r\nDisableCtrlC=1\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    E2eRig t(Ini(c.lines));
    RunResult r = t.Run({"-v3", "i", "-timeout=0.2"});
    EXPECT_EQ(r.exitCode, 151);
    EXPECT_EQ(r.out.find(kGuardTrace) != std::string::npos, c.guard) << r.out;
    // Shows that the run got as far as setting up the port at verbosity 3, so a missing guard
    // trace is not due to an early end.
    EXPECT_NE(r.out.find("V3-3:COM-Init done.\n"), std::string::npos) << r.out;
  }
}

TEST(SettingsFile, PortSectionIsThatOfTheFinalPortAndReadBeforeTheInputFile) {
  // Both port sections hold a refused speed, so the number in the message tells which section was
  // read.
  E2eRig t("[General]\r\nPort=COM2\r\n[COM2]\r\nSpeed=12\r\nDevice=./none\r\n[COM3]\r\nSpeed=13\r\n"
              "Device=./none\r\n");
  const std::string bad = "INI-Entry 'Speed' for COM%d illegal. Use 110..4800..115200[bps].";
  // Puts the port number in place of "%d", and the 2 skips those two characters.
  auto text = [&](int n) { return bad.substr(0, bad.find("%d")) + std::to_string(n) + bad.substr(bad.find("%d") + 2); };
  RunResult r = t.Run({"r", "NOFILE.WPT"});
  // The input file does not exist and would give 130, so 75 shows that the port section is checked
  // first.
  EXPECT_EQ(r.exitCode, 75);
  EXPECT_EQ(r.out, kBanner + Fatal(text(2)));
  // -p moves the choice to COM3, and the bad speed under COM2 no longer counts.
  r = t.Run({"r", "NOFILE.WPT", "-pCOM3"});
  EXPECT_EQ(r.exitCode, 75);
  EXPECT_EQ(r.out, kBanner + Fatal(text(3)));
}
