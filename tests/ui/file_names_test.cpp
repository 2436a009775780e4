// Which names the page may choose for files in the library.
#include "ui/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace trelkin {
namespace {

// Each name is checked with .wpt as the only extension allowed, which is why "x.gpx" fails here
// although it is harmless as a name.
TEST(FileNames, OnlyPlainNamesInsideTheLibraryPass) {
  struct Case {
    std::string name;
    bool ok;
  };
  // Windows keeps its device names reserved in any letter case and with any extension, hence
  // "nul.wpt" and "LPT9.backup.wpt". "COM10" and "CONSOLE" only begin like one and must pass.
  const Case cases[] = {
      {"SIM 315-2026-12-25.wpt", true},
      {"Wanderung Öhringen.wpt", true},
      {"MAP.WPT", true},
      {"a.b.wpt", true},
      {std::string(75, 'x') + ".wpt", true},  // 79 bytes, trelkin's bound
      {std::string(76, 'x') + ".wpt", false},
      {"", false},
      {"..", false},
      {"../outside.wpt", false},
      {"a..b.wpt", false},
      {".hidden.wpt", false},
      {"sub/x.wpt", false},
      {"sub\\x.wpt", false},
      {"/etc/passwd.wpt", false},
      {"C:x.wpt", false},
      {"x.wpt:stream", false},
      {"x\x01.wpt", false},
      {"x\x7f.wpt", false},
      {"tab\there.wpt", false},
      {"what?.wpt", false},
      {"a*.wpt", false},
      {"<x>.wpt", false},
      {"-v9.wpt", false},  // an option to trelkin
      {" x.wpt", false},
      {"x.wpt ", false},
      {"x.wpt.", false},
      {"CON", false},
      {"nul.wpt", false},
      {"Com1.wpt", false},
      {"LPT9.backup.wpt", false},
      {"COM10.wpt", true},
      {"CONSOLE.wpt", true},
      {"bad\xC3.wpt", false},        // a cut UTF-8 sequence
      {"bad\xC0\xAF.wpt", false},    // an overlong "/"
      {"bad\xED\xA0\x80.wpt", false},  // a surrogate
      {"x.gpx", false},
      {"x", false},
      {".wpt", false},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a reason left by an earlier name cannot satisfy the check for a
    // non-empty one below.
    std::string why;
    EXPECT_EQ(PlainFileName(c.name, {".wpt"}, why), c.ok) << "'" << c.name << "': " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.name;
    }
  }
  std::string why;
  // The extension is compared without regard to case, and any entry of the list will do.
  EXPECT_TRUE(PlainFileName("Export.GPX", {".gpx", ".wpt"}, why));
  EXPECT_EQ(WithExtension("trip.wpt", ".gpx"), "trip.gpx");
}

}  // namespace
}  // namespace trelkin
