// Shared pieces of the command-line and settings end-to-end tests: settings
// files whose ports lead nowhere and the fixed console texts. The tests run
// on testing_support::E2eRig.
#pragma once

#include <string>

#include "support/e2erig.h"

namespace cli_test {

using testing_support::E2eRig;
using testing_support::RunResult;

// Spelled as its three UTF-8 bytes, so the expected text does not depend on the compiler's
// character set. It must stay above the banner and the farewell, which are built from it during
// start-up.
inline const std::string kSquare = "\xE2\x96\xA0";  // U+25A0
// The blank after \x9F also ends the hex escape. A hex digit placed directly there would be read
// as part of it.
inline const std::string kBanner =
    "\n " + kSquare + kSquare + kSquare + " Trelkin v1.00\xC3\x9F - Magellan GPS backup and restore " + kSquare +
    kSquare + kSquare + "\n";
// Begins with a line break of its own, so a blank line separates it from output that already ended
// its line.
inline const std::string kBye = "\n " + kSquare + kSquare + kSquare + " Bye, Bye " + kSquare + kSquare + kSquare + "\n";

// Includes the line breaks on both sides, so callers join it straight to the banner and pass the
// message alone.
inline std::string Fatal(const std::string& text) { return "\nFATAL ERROR: " + text + "\n"; }

// What a run with -DEBUG=VERSION prints after the banner. Each line starts with a blank, which
// exact comparisons rely on.
inline const std::string kVersionTags =
    " $VV=00100\n $MV=00100\n $APP=TRELKIN\n $OS=DOS_PURE\n $VERSION=00100-B\n $EDID=EDV1=\n";

// Every port names a device that does not exist in the test folder, so no
// run ever opens a real serial port.
inline std::string SafePorts() {
  // Covers 1 to 6, the range that -pCOMx accepts, so choosing another port cannot escape the
  // protection. For n = 2 it adds the section [COM2] with Device=./no-such-tty2.
  std::string text;
  for (int n = 1; n <= 6; ++n)
    text += "[COM" + std::to_string(n) + "]\r\nDevice=./no-such-tty" + std::to_string(n) + "\r\n";
  return text;
}

// The extra lines land under [General] because they come before the first port section. Each must
// bring its own "\r\n": without it, "[COM1]" would be glued to the last setting and stop being a
// section header.
inline std::string Ini(const std::string& generalLines = "") {
  return "[General]\r\n" + generalLines + SafePorts();
}

// The program appears under two names: exe in the usage line, name in front of .INI and .DB, so a
// test can let them differ. The port number and section are inserted unchecked as the defaults to
// be shown, and have to match the settings of the run being compared.
inline std::string UsageText(const std::string& exe, const std::string& name, int com,
                             const std::string& section) {
  return "\n Usage: " + exe + " <CMD> [-Parameters] [FILE.WPT] [Waypoint(s)|SCMD]\n"
         " Valid Commands (CMD) are:\n"
         "   bw -   backup Magellan GPS Units' Waypoints to FILE.WPT\n"
         "   br -   backup Magellan GPS Units' Routes to FILE.WPT\n"
         "   bt -   backup Magellan GPS Units' Track Information to FILE.WPT\n"
         "   ba -   backup Waypoints, Routes and Track to FILE.WPT\n"
         "    r -   restore information from FILE.WPT to Magellan GPS Unit\n"
         "    i -   display info about attached Magellan GPS Unit\n"
         "    s -   send special command SCMD to Magellan GPS Unit\n"
         "\n"
         " Valid Parameters are:\n"
         "   -pCOMx use COMx as defined in " + name + ".INI (default COM" + std::to_string(com) + ")\n"
         "   -f<FILE.DB|.ED> get descriptions from FILE.DB (default " + name + ".DB) or\n"
         "                   read 'Embedded Descriptions' from FILE.WPT\n"
         "   -sxxx  get descriptions from Section 'xxx' (default '" + section + "')\n"
         "   -vx    be verbose (0=silent..1=default..3=technical..9=full debug dump)\n"
         "   -yes   answer YES or APPEND to all queries (may clutter files or GPS WPTs!)\n"
         "   -timeout=x.y    set timeout on NMEA message reception to x.y seconds\n"
         "   -retries=x      allow x retries on sending NMEA messages to GPS unit\n"
         "   -hs[=on|=off]   request Magellan Handshake protocol to be used/not used\n"
         "   -tm[=on|=off]   put GPS device into transfer mode/leave device in NMEA mode\n"
         "   Waypoints are identified by their 6 Letter names + the icon identifier,\n"
         "   Names are UPPERCASE/digits, Icons lowercase, replace blanks with '_'\n"
         "    e.g. HOME_1a is the Waypoint 'HOME 1' with default icon ('a').\n"
         "   You may also specify a description from " + name + ".DB to be searched\n"
         "   for the restore function preceeded by '#'\n"
         "    e.g. #USA_Capitol_Hill for WPT123 with description 'USA Capitol Hill'.\n"
         "\n"
         "   For more information see TRELKIN.TXT.    >>>Use solely at your own risk!<<<\n";
}

// The text for a program called trelkin. The default arguments stand for port 1 and section
// TRELKIN, so a test passes values only where its settings change them.
inline std::string Usage(int com = 1, const std::string& section = "TRELKIN") {
  return UsageText("trelkin", "trelkin", com, section);
}

}  // namespace cli_test
