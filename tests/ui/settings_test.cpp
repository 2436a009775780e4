// The settings trelkin reads, as the page changes them: only the changed
// lines change, every other line and comment stays byte for byte, the file
// trelkin reads is the one edited, and a long device name round-trips.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/folders.h"
#include "support/process.h"
#include "ui/ini_text.h"
#include "ui/settings_store.h"

namespace trelkin {
namespace {

using testing_support::TempDir;

TEST(IniText, ChangesOnlyTheValuesAndKeepsEverythingElse) {
  const std::string before =
      "; my unit\r\n"
      "[General]\r\n"
      "Port=com2 ; the cable on the left\r\n"
      "hANDSHAKE=no\r\n"
      "\r\n"
      "; the old adapter\r\n"
      "[COM1]\r\n"
      "Device=/dev/ttyS0\r\n"
      "[com2]\r\n"
      "SPEED=4800\r\n"
      "; note before the next section\r\n"
      "\r\n"
      "[Other]\r\n"
      "Device=keep me\r\n"
      "\x1A";
  // Sections and keys are found whatever their case: COM2/Speed hits [com2] SPEED. Set then swaps
  // the value alone, so SPEED and hANDSHAKE keep their spelling.
  IniText text(before);
  EXPECT_EQ(text.Get("COM2", "Speed"), "4800");
  // [COM1] and [Other] both have a Device, so nullopt shows that the lookup stays inside its own
  // section.
  EXPECT_EQ(text.Get("com2", "Device"), std::nullopt);
  text.Set("COM2", "Speed", "9600");
  // A new key goes right after the section's last key line, ahead of the comment and blank line
  // that lead to [Other].
  text.Set("COM2", "Device", "/dev/ttyUSB0");
  text.Set("General", "Handshake", "On");
  // A section not yet there is added at the end after a blank line, but still before the 0x1A
  // byte, which has to stay last.
  text.Set("COM3", "Speed", "115200");
  EXPECT_EQ(text.Text(),
            "; my unit\r\n"
            "[General]\r\n"
            "Port=com2 ; the cable on the left\r\n"
            "hANDSHAKE=On\r\n"
            "\r\n"
            "; the old adapter\r\n"
            "[COM1]\r\n"
            "Device=/dev/ttyS0\r\n"
            "[com2]\r\n"
            "SPEED=9600\r\n"
            "Device=/dev/ttyUSB0\r\n"
            "; note before the next section\r\n"
            "\r\n"
            "[Other]\r\n"
            "Device=keep me\r\n"
            "\r\n"
            "[COM3]\r\n"
            "Speed=115200\r\n"
            "\x1A");
  // An LF file gets LF lines, and a last line without its end is ended.
  IniText lf("[General]\nPort=COM1");
  lf.Set("COM1", "Device", "/dev/ttyACM0");
  EXPECT_EQ(lf.Text(), "[General]\nPort=COM1\n\n[COM1]\nDevice=/dev/ttyACM0\n");
  // With no line to copy the ending from, CRLF is used, and no blank line comes before the first
  // section.
  IniText empty("");
  empty.Set("COM1", "Speed", "4800");
  EXPECT_EQ(empty.Text(), "[COM1]\r\nSpeed=4800\r\n");
}

// Points each place a settings file is looked for into a temporary folder, so a developer's own
// settings can neither change a result nor be edited.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir.path() + "/system").c_str(), 1);
    unsetenv("TRELKIN_SETTINGS");
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("TRELKIN_SETTINGS");
  }
  // The name needs a '/', since the part before the last one becomes the folder. A failed
  // ASSERT_TRUE leaves just this method, and the test goes on.
  void Put(const std::string& name, const std::string& content) {
    ASSERT_TRUE(MakeFolders(dir.File(name.substr(0, name.rfind('/')))));
    dir.Write(name, content);
  }

  TempDir dir;
  FileStore files;
  // program is built from dir, and store from program and files, so the members must stay declared
  // in this order.
  ExePath program{dir.path() + "/bin/", "trelkin", ""};
  SettingsStore store{program, files};
  std::string why;
};

TEST_F(Settings, ASaveEditsTheUsersFileAndALongDeviceRoundTrips) {
  Put("config/trelkin/trelkin.ini", "; mine\r\n[General]\r\nVerbose=2\r\n[COM1]\r\nSpeed=9600\r\n");
  // The file has no Port and no Device, so COM1 and its default /dev/ttyS0 apply, while the speed
  // comes from [COM1].
  ConnectionSettings s;
  ASSERT_TRUE(store.Load(s, why)) << why;
  EXPECT_EQ(s.file, dir.path() + "/config/trelkin/trelkin.ini");
  EXPECT_EQ(s.device, "/dev/ttyS0");
  EXPECT_EQ(s.speed, 9600);
  EXPECT_FALSE(s.handshake);
  const std::string device = "/dev/serial/by-id/" + std::string(182, 'x');  // a 200-character path
  SettingsChange change;
  change.device = device;
  change.handshake = true;
  ASSERT_TRUE(store.Save(change, s, why)) << why;
  EXPECT_EQ(s.device, device);
  EXPECT_TRUE(s.handshake);
  // Handshake belongs to [General] and Device to the port's section, so one save edits two places.
  // Speed was not set in the change and keeps its line.
  EXPECT_EQ(dir.Read("config/trelkin/trelkin.ini"),
            "; mine\r\n[General]\r\nVerbose=2\r\nHandshake=On\r\n[COM1]\r\nSpeed=9600\r\nDevice=" + device + "\r\n");
  // No line a settings file cannot carry, and no speed trelkin does not know.
  for (const std::string& bad : {std::string("x\r\n[General]"), std::string(""), std::string(4097, 'x')}) {
    // In turn: a line break that would open a second [General], an empty name, and one of 4097
    // characters.
    SettingsChange c;
    c.device = bad;
    EXPECT_FALSE(store.Save(c, s, why));
  }
  SettingsChange speed;
  speed.speed = 4801;
  EXPECT_FALSE(store.Save(speed, s, why));
  EXPECT_EQ(dir.Read("config/trelkin/trelkin.ini").find("4801"), std::string::npos);
}

TEST_F(Settings, TheFileBesideTheProgramWinsAndASystemFileIsCopiedNotEdited) {
  // Nothing makes config/trelkin here, so the save has to create the folder as well as the file.
  Put("system/trelkin/trelkin.ini", "[General]\r\nRetries=3\r\n");
  SettingsChange change;
  change.speed = 115200;
  ConnectionSettings s;
  ASSERT_TRUE(store.Save(change, s, why)) << why;
  EXPECT_EQ(s.file, dir.path() + "/config/trelkin/trelkin.ini");
  EXPECT_EQ(dir.Read("config/trelkin/trelkin.ini"), "[General]\r\nRetries=3\r\n\r\n[COM1]\r\nSpeed=115200\r\n");
  EXPECT_EQ(dir.Read("system/trelkin/trelkin.ini"), "[General]\r\nRetries=3\r\n");

  // The upper-case name is found too, and it wins over the user's file that the save above has
  // just written.
  Put("bin/TRELKIN.INI", "[General]\r\nPort=COM3\r\n");
  ASSERT_TRUE(store.Load(s, why));
  EXPECT_EQ(s.file, dir.path() + "/bin/TRELKIN.INI");
  EXPECT_EQ(s.port, "COM3");
  // The default device counts from zero: COM1 is /dev/ttyS0, so COM3 is /dev/ttyS2.
  EXPECT_EQ(s.device, "/dev/ttyS2");
  // change still holds speed 115200 from the first save, so both keys go into the new [COM3],
  // Device first.
  change.device = "/dev/ttyUSB1";
  ASSERT_TRUE(store.Save(change, s, why)) << why;
  EXPECT_EQ(dir.Read("bin/TRELKIN.INI"), "[General]\r\nPort=COM3\r\n\r\n[COM3]\r\nDevice=/dev/ttyUSB1\r\nSpeed=115200\r\n");
}

// Started with TRELKIN_SETTINGS, trelkin reads that file alone: the page
// shows and saves that one, also before it exists.
TEST_F(Settings, TheFileTheEnvironmentNamesIsTheOneReadAndSaved) {
  // Two decoys with speeds of their own: 9600 or 19200 in s would tell which of them was wrongly
  // read.
  Put("bin/trelkin.ini", "[COM1]\r\nSpeed=9600\r\n");
  Put("config/trelkin/trelkin.ini", "[COM1]\r\nSpeed=19200\r\n");
  const std::string named = dir.File("named.ini");
  // store already exists at this point, so the variable counts when Load and Save run, not when
  // the store is built.
  setenv("TRELKIN_SETTINGS", named.c_str(), 1);
  ConnectionSettings s;
  ASSERT_TRUE(store.Load(s, why)) << why;
  EXPECT_EQ(s.file, named);
  // The named file does not exist yet: Load still succeeds and gives the default speed.
  EXPECT_EQ(s.speed, 4800);
  SettingsChange change;
  change.device = "/dev/ttyUSB3";
  ASSERT_TRUE(store.Save(change, s, why)) << why;
  EXPECT_EQ(dir.Read("named.ini"), "[COM1]\r\nDevice=/dev/ttyUSB3\r\n");
  // An empty optional means "leave as it is", not "remove": the Device line from the first save
  // survives the second.
  change.device = std::nullopt;
  change.speed = 38400;
  ASSERT_TRUE(store.Save(change, s, why)) << why;
  EXPECT_EQ(dir.Read("named.ini"), "[COM1]\r\nDevice=/dev/ttyUSB3\r\nSpeed=38400\r\n");
  EXPECT_EQ(dir.Read("bin/trelkin.ini"), "[COM1]\r\nSpeed=9600\r\n");
  EXPECT_EQ(dir.Read("config/trelkin/trelkin.ini"), "[COM1]\r\nSpeed=19200\r\n");
}

}  // namespace
}  // namespace trelkin
