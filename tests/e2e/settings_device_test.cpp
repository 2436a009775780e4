// A port's Device= naming a long path, as /dev/serial/by-id/ names of USB
// adapters are: past the 90 characters that every other settings line is
// held to, up to 4096, and the file as a program that saves a chosen device
// into it would write it.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_support.h"

namespace backup_test {
namespace {

namespace fs = std::filesystem;
using testing_support::IniForDevice;

// A path of exactly length characters inside the rig's folder, laid out as
// /dev/serial/by-id/ names are (in folders of at most 100 characters, below
// any file system's limit for a name); its folders are made.
std::string LongPath(const E2eRig& rig, std::size_t length) {
  const std::string suffix = "-if00-port0";
  std::string path = rig.dir.path() + "/serial/by-id/usb-CP2102_";
  EXPECT_LT(path.size() + suffix.size(), length) << "the temporary folder's name is too long for this test";
  while (path.size() + suffix.size() < length) {
    const std::size_t room = length - suffix.size() - path.size();
    path += room > 101 ? std::string(100, 'x') + "/" : std::string(room, 'x');
  }
  path += suffix;
  fs::create_directories(fs::path(path).parent_path());
  return path;
}

// A link of exactly length characters to the rig's unit.
std::string LongLink(const E2eRig& rig, std::size_t length) {
  const std::string link = LongPath(rig, length);
  fs::create_symlink(rig.sim.device(), link);
  return link;
}

TEST(LongDevice, IdentifyBackupAndRestoreThroughALongName) {
  for (const std::size_t length : {98, 200}) {
    SCOPED_TRACE(length);
    E2eRig rig;
    ASSERT_TRUE(rig.Start({"--data", kSample, "--save", "saved.wpt"}));
    const std::string link = LongLink(rig, length);
    rig.dir.Write("trelkin.ini", IniForDevice(link));

    RunResult r = rig.Run({"i"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Unit Name: SIM 315"), std::string::npos) << r.out;

    r = rig.Run({"bw", "out.wpt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> waypoints = LinesWith(rig.dir.Read("out.wpt"), "$PMGNWPL");
    EXPECT_EQ(waypoints.size(), 40u);

    r = rig.Run({"r", "out.wpt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("          40 Message(s) uploaded to SIM 315 GPS on COM1.\n"), std::string::npos) << r.out;
    std::vector<std::string> uploaded;
    for (const std::string& sentence : rig.sim.Received())
      if (StartsWith(sentence, "$PMGNWPL")) uploaded.push_back(sentence);
    EXPECT_EQ(uploaded, waypoints);
  }
}

// What a program that saves the chosen device writes: the Device= line
// replaced in place or added with a section of its own, every other line
// kept, with the file's line ends or plain LF, with or without a final line
// end, the key in any case. The unit answers only at the speed of the line
// after the device's, so every form must keep that line too.
TEST(LongDevice, SettingsFilesAsAWriterLeavesThemAreRead) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({"--speed", "38400"}));
  const std::string device = LongLink(rig, 200);
  const std::string general = "; trelkin.ini\r\n[General]\r\nPort=COM2\r\nTimeout=3\r\n";
  struct Form {
    const char* what;
    std::string text;
  };
  const Form forms[] = {
      {"replaced in place", general + "[COM2]\r\nDevice=" + device + "\r\nSpeed=38400\r\n[COM3]\r\nSpeed=4800\r\n"},
      {"plain LF, no final line end", "[General]\nPort=COM2\n[COM2]\nDevice=" + device + "\nSpeed=38400"},
      {"section added at the end", general + "[COM1]\r\nSpeed=4800\r\n[COM2]\r\nSpeed=38400\r\nDEVICE=" + device +
                                       "\r\n"},
      {"lower-case key, trailing blanks", general + "[com2]\r\ndevice=" + device + "   \r\nSpeed=38400\r\n"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    rig.dir.Write("trelkin.ini", form.text);
    const RunResult r = rig.Run({"i"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("GPS INFORMATION for UNIT on COM2:"), std::string::npos) << r.out;
  }
}

TEST(LongDevice, BoundAndPlaceOfALongLine) {
  E2eRig rig;
  rig.Install("");
  const std::string ini = rig.RealDir() + "trelkin.ini";
  auto run = [&](const std::string& text) {
    rig.dir.Write("trelkin.ini", text);
    return rig.Run({"i", "-timeout=0.2"});
  };

  // A name of 4096 characters is taken, and named whole when it cannot be
  // opened; one more is refused with the file and line.
  const std::string longest = "/" + std::string(4095, 'd');
  RunResult r = run("[General]\r\n[COM1]\r\nDevice=" + longest + "\r\n");
  EXPECT_EQ(r.exitCode, 151) << r.out;
  EXPECT_NE(r.out.find("ERROR: Cannot open serial device " + longest + " for COM1: File name too long.\n"),
            std::string::npos);
  r = run("[General]\r\n; the adapter\r\n[COM1]\r\nDevice=" + longest + "d\r\n");
  EXPECT_EQ(r.exitCode, 55);
  EXPECT_NE(r.out.find("\nFATAL ERROR: Error reading " + ini +
                       ", Line 4: a Device= value may be at most 4096 characters long.\n"),
            std::string::npos)
      << r.out;

  // A missing device of 200 characters: the error and the hint name it and
  // the settings file whole.
  const std::string missing = LongPath(rig, 200);
  r = run("[General]\r\n[COM1]\r\nDevice=" + missing + "\r\n");
  EXPECT_EQ(r.exitCode, 151);
  EXPECT_NE(r.out.find("ERROR: Cannot open serial device " + missing + " for COM1: No such file or directory.\n "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Name the device the unit is connected to with Device= in section [COM1] of " + ini + ".\n"),
            std::string::npos)
      << r.out;

  // Only a port's Device= line may be long: not another key there, nor a
  // Device= line elsewhere.
  const std::string value(100, 'v');
  for (const std::string& text : {"[General]\r\nDevice=" + missing + "\r\n",
                                  "[General]\r\n[COM1]\r\nParity=" + value + "\r\n",
                                  "[General]\r\n[COM7]\r\nDevice=" + missing + "\r\n"}) {
    r = run(text);
    EXPECT_EQ(r.exitCode, 55);
    EXPECT_NE(r.out.find("\nFATAL ERROR: Error reading " + ini + ", Line "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace backup_test
