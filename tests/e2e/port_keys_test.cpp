// The keys of the chosen port's section, through the real program: each
// run names a device that does not exist, so a valid section goes on to the
// open (its ERROR line) and the version query gives up after 0.2 s (151);
// an invalid value ends the run with its code before any port is opened.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/e2erig.h"

namespace {

using testing_support::E2eRig;
using testing_support::RunResult;

struct KeyCase {
  int com;                            // COMn of the section and of -pCOMn
  std::string lines;                  // the section's keys, "\r\n" between them
  int code;                           // exit code
  std::string fatal;                  // the FATAL ERROR text, for codes 70 to 78
  std::vector<std::string> warnings;  // every WARNING line, in order
};

const std::string kMaskWarning = "If INTMask2 is <>$FF, INTMask1 should be $FF. Be careful!";
const std::string kBaseWarning = "BaseAdr specified for DOS-COM Port. Can usually be obtained from DOS.";

std::string Dubious(const std::string& field, int com) {
  return field + " setting for COM" + std::to_string(com) + " very dubious. Be careful!";
}

std::string Illegal(const std::string& key, int com, const std::string& advice) {
  return "INI-Entry " + key + " for COM" + std::to_string(com) + " illegal. " + advice;
}

const std::string kHex = "Use $ to prefix HEX.";

std::vector<std::string> Warnings(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while ((pos = out.find("WARNING: ", pos)) != std::string::npos) {
    const std::size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos + 9, end - pos - 9));
    pos = end;
  }
  return lines;
}

// Installs the program with a section of lines for COMn (Device= first
// unless lines set it) and gives the arguments of "i" on that port.
std::vector<std::string> Prepare(E2eRig& rig, int com, const std::string& lines) {
  const std::string section = "[COM" + std::to_string(com) + "]\r\n";
  const std::string device =
      lines.find("Device=") == std::string::npos ? "Device=" + rig.dir.File("no-such-tty") + "\r\n" : "";
  rig.Install(section + device + lines + "\r\n");
  return {"i", "-pCOM" + std::to_string(com), "-timeout=0.2"};
}

RunResult RunWith(E2eRig& rig, int com, const std::string& lines) { return rig.Run(Prepare(rig, com, lines)); }

const std::vector<KeyCase>& Cases() {
  static const std::vector<KeyCase> cases = {
      {1, "IRQ=5", 70, Illegal("IRQ", 1, "Only 3,4,7,10,11,12,15 allowed here."), {}},
      {1, "IRQ=abc", 70, Illegal("IRQ", 1, "Only 3,4,7,10,11,12,15 allowed here."), {}},
      {3, "IRQ=10", 151, "", {}},
      {1, "IRQ=7", 151, "", {}},
      // IRQ 10 sets INTMask1 to $FF and INTMask2 to $FB: a master mask
      // afterwards is what makes the pair suspicious.
      {1, "IRQ=10\r\nINTMask1=$EF", 151, "", {kMaskWarning}},
      {1, "INTVect=0B", 71, Illegal("'IntVect'", 1, kHex), {}},
      {1, "INTVect=$08", 151, "", {Dubious("INTVect", 1)}},
      {1, "INTVect=11", 151, "", {}},
      {2, "IRQ=4\r\nINTVect=$0B", 151, "", {}},
      {1, "INTMask1=x", 72, Illegal("'IntMask1'", 1, kHex), {}},
      {1, "INTMask1=$1EF", 151, "", {}},  // only the low 8 bits are judged
      {1, "INTMask1=$12", 151, "", {Dubious("INTMask1", 1)}},
      {1, "INTMask2=$", 73, Illegal("'IntMask2'", 1, kHex), {}},
      {1, "INTMask2=$FB", 151, "", {kMaskWarning}},
      {1, "INTMask2=$55", 151, "", {Dubious("INTMask2", 1), kMaskWarning}},
      {1, "BaseAdr=3E8", 74, Illegal("'BaseAdr'", 1, kHex), {}},
      {1, "BaseAdr=$3E8", 151, "", {kBaseWarning}},
      {2, "BaseAdr=$3E8", 151, "", {kBaseWarning}},
      {3, "BaseAdr=$3E8", 151, "", {}},
      {1, "Speed=4800", 151, "", {}},
      {1, "Speed=115200", 151, "", {}},
      {1, "Speed=4800bps", 75, Illegal("'Speed'", 1, "Use 110..4800..115200[bps]."), {}},
      {1, "Speed=04800", 75, Illegal("'Speed'", 1, "Use 110..4800..115200[bps]."), {}},
      {1, "Speed=", 75, Illegal("'Speed'", 1, "Use 110..4800..115200[bps]."), {}},
      {1, "Parity=even", 151, "", {}},
      {1, "Parity=Mark", 151, "", {}},
      {1, "Parity=x", 76, Illegal("'Parity'", 1, "Use Even, None etc."), {}},
      {1, "Databits=4", 77, Illegal("'Databits'", 1, "Use 5-8."), {}},
      {1, "Databits=9", 77, Illegal("'Databits'", 1, "Use 5-8."), {}},
      {1, "Databits=261", 77, Illegal("'Databits'", 1, "Use 5-8."), {}},
      {1, "Databits=x", 77, Illegal("'Databits'", 1, "Use 5-8."), {}},
      {1, "Databits=$7", 151, "", {}},
      {1, "Stopbits=0", 78, Illegal("'Stopbits'", 1, "Use 1 or 2."), {}},
      {1, "Stopbits=3", 78, Illegal("'Stopbits'", 1, "Use 1 or 2."), {}},
      {1, "Stopbits=2", 151, "", {}},
      // The first invalid key in the fixed order decides; later ones are
      // never looked at, whatever their place in the file.
      {1, "Stopbits=9\r\nSpeed=1\r\nIRQ=5", 70, Illegal("IRQ", 1, "Only 3,4,7,10,11,12,15 allowed here."), {}},
      {6, "Parity=q\r\nDatabits=0", 76, Illegal("'Parity'", 6, "Use Even, None etc."), {}},
  };
  return cases;
}

// Each case in a folder of its own, all runs at the same time.
void RunCases(bool fatal) {
  struct Run {
    const KeyCase* c;
    std::unique_ptr<E2eRig> rig;
    std::unique_ptr<testing_support::Child> child;
  };
  std::vector<Run> runs;
  for (const KeyCase& c : Cases()) {
    if ((c.code != 151) != fatal) continue;
    Run run{&c, std::make_unique<E2eRig>(), std::make_unique<testing_support::Child>()};
    ASSERT_TRUE(run.rig->Launch(*run.child, Prepare(*run.rig, c.com, c.lines)));
    run.child->CloseInput();
    runs.push_back(std::move(run));
  }
  for (Run& run : runs) {
    const KeyCase& c = *run.c;
    SCOPED_TRACE("[COM" + std::to_string(c.com) + "] " + c.lines);
    const RunResult r = run.child->Wait();
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_EQ(Warnings(r.out), c.warnings) << r.out;
    const std::string openError = "ERROR: Cannot open serial device " + run.rig->dir.File("no-such-tty") + " for COM" +
                                  std::to_string(c.com) + ": No such file or directory.";
    if (c.code == 151) {
      EXPECT_NE(r.out.find(openError), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find("\nFATAL ERROR: " + c.fatal + "\n"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("ERROR: Cannot"), std::string::npos) << r.out;  // ended before the open
    }
  }
}

TEST(PortKeys, InvalidValuesEndTheRunWithTheirCode) { RunCases(true); }

TEST(PortKeys, ValidValuesRunOnWithTheirWarnings) { RunCases(false); }

TEST(PortKeys, DeviceKeyAndAbsentPort) {
  E2eRig rig;
  // The error names the device, the port and the settings file to change.
  RunResult r = RunWith(rig, 4, "");
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_NE(r.out.find("ERROR: Cannot open serial device " + rig.dir.File("no-such-tty") +
                       " for COM4: No such file or directory.\n "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(". Name the device the unit is connected to with Device= in section [COM4] of " +
                       rig.dir.File("trelkin.ini") + ".\n"),
            std::string::npos)
      << r.out;

  // A port without base address is absent: nothing is opened, no error.
  r = RunWith(rig, 1, "BaseAdr=0");
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_EQ(r.out.find("ERROR: Cannot"), std::string::npos) << r.out;

  // An empty Device= is as if absent: the default device, with a warning
  // (the port is then marked absent so that no real port is touched).
  r = RunWith(rig, 2, "Device=\r\nBaseAdr=0");
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_NE(r.out.find("WARNING: INI-Entry 'Device' for COM2 is empty. Using /dev/ttyS1.\n"), std::string::npos)
      << r.out;

  // The case of the device path is kept.
  r = RunWith(rig, 1, "Device=" + rig.dir.File("Mixed-Case-TTY"));
  EXPECT_NE(r.out.find("serial device " + rig.dir.File("Mixed-Case-TTY") + " for COM1"), std::string::npos) << r.out;
}

}  // namespace
