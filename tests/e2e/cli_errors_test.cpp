// Command-line classification: every error with its code and text, the
// forms that are accepted, and the parse traces.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_helpers.h"

using namespace cli_test;

namespace {

// One run that must fail. The arguments leave out the program name, the code is the expected exit
// status, and the text is the bare message, which Fatal() wraps when the output is compared.
struct ErrorCase {
  std::vector<std::string> args;
  int code;
  std::string text;
};

// Builds the trace label that tells which row failed. The separator depends on the text gathered
// so far, so no blank leads the label: "r" and "F.WPT" give "r F.WPT".
std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

}  // namespace

TEST(CliErrors, EachMalformedArgumentEndsTheRunWithItsCode) {
  // The '#' counts towards the length: with 80 letters this is 81 characters, one more than the
  // longest description that AcceptedForms passes.
  const std::string desc81 = "#" + std::string(80, 'D');
  const std::string name81 = std::string(81, 'N');
  // Rows such as -pCOM12 give no command and still expect their own code instead of 120, so an
  // argument's error must end the run before the missing command is noticed. Neighbouring rows
  // separate form from range: -pCOM12 has one digit too many (100), while -pCOM7 has the right
  // form but a bad number (101). The value 65537 would wrap to 1 in 16 bits and pass as valid, so
  // it must be refused before any such narrowing.
  const std::vector<ErrorCase> cases = {
      {{"-pCOM12"}, 100, "-pCOMx may only be -pCOM1 .. -pCOM6."},
      {{"-pCOM"}, 100, "-pCOMx may only be -pCOM1 .. -pCOM6."},
      {{"-pCOM7"}, 101, "Port must be COM1-COM6."},
      {{"-pCOM0"}, 101, "Port must be COM1-COM6."},
      {{"-f"}, 102, "Filename not specified for -f."},
      {{"-f="}, 102, "Filename not specified for -f."},
      {{"-s"}, 103, "Section name not specified for -s."},
      {{"-S:"}, 103, "Section name not specified for -s."},
      {{"-v10"}, 104, "Verbose level must be -v0 .. -v9."},
      {{"-v"}, 104, "Verbose level must be -v0 .. -v9."},
      {{"-v=10"}, 104, "Verbose level must be -v0 .. -v9."},
      {{"-vx"}, 105, "Verbose level must be numeric."},
      {{"-v:x"}, 105, "Verbose level must be numeric."},
      {{"-timeout=3600.1"}, 106, "Value of Timeout illegal. Must be 0.0-3600.0[s]."},
      {{"-timeout=-0.5"}, 106, "Value of Timeout illegal. Must be 0.0-3600.0[s]."},
      {{"-timeout=abc"}, 106, "Value of Timeout illegal. Must be 0.0-3600.0[s]."},
      {{"-timeout"}, 106, "Value of Timeout illegal. Must be 0.0-3600.0[s]."},
      {{"-retries=1001"}, 107, "Value of Retries illegal. Must be 0-1000."},
      {{"-retries=65537"}, 107, "Value of Retries illegal. Must be 0-1000."},
      {{"-retries=-1"}, 107, "Value of Retries illegal. Must be 0-1000."},
      {{"-retries=1.5"}, 107, "Value of Retries illegal. Must be 0-1000."},
      {{"-hson"}, 108, "Neither =ON nor =OFF specified for -hs."},
      {{"-hs="}, 108, "Neither =ON nor =OFF specified for -hs."},
      {{"-hs=maybe"}, 108, "Neither =ON nor =OFF specified for -hs."},
      {{"-tm=2"}, 109, "Neither =ON nor =OFF specified for -tm."},
      {{"-xyz"}, 110, "Unknown Option(-xyz)."},
      {{"-Yess"}, 110, "Unknown Option(-Yess)."},
      {{"-t"}, 110, "Unknown Option(-t)."},
      {{"#HOME", "r", "F.WPT"}, 111,
       "Waypoint Description(s) can only be given for (r)estore command (#HOME)"},
      {{"bw", "F.WPT", "#My_Home"}, 111,
       "Waypoint Description(s) can only be given for (r)estore command (#My_Home)"},
      {{"r", "F.WPT", desc81}, 112, "Description string " + desc81 + " too long."},
      {{"r", "F.WPT", "#"}, 113, "Empty Waypoint Description string on Command Line."},
      {{"file.wpt", "bw"}, 115, "Unknown Command (CMD):file.wpt specified."},
      {{"backup"}, 115, "Unknown Command (CMD):backup specified."},
      {{"i", "Extra"}, 116, "Waypoint(s) can only be given for (r)estore command (Extra)"},
      {{"bw", "F.WPT", "G.WPT"}, 116, "Waypoint(s) can only be given for (r)estore command (G.WPT)"},
      {{"r", "F.WPT", name81}, 117, "Waypoint string " + name81 + " too long."},
      {{"s", name81}, 117, "Waypoint string " + name81 + " too long."},
      {{"r", "F.WPT", "home_1a"}, 119, "Waypoint names MUST be UPPERCASE, Icons lowercase."},
      {{"r", "F.WPT", "_X"}, 119, "Waypoint names MUST be UPPERCASE, Icons lowercase."},
      {{"-v3"}, 120, "No Command given, exactly one command is required."},
      {{"bw"}, 121, "Target Filename required."},
      {{"r", "-hs"}, 121, "Target Filename required."},
  };
  // One folder serves the whole table, so a file left behind by any row is still there for the
  // check after the loop.
  E2eRig t(Ini());
  for (const auto& c : cases) {
    SCOPED_TRACE(Join(c.args));
    RunResult r = t.Run(c.args);
    EXPECT_EQ(r.exitCode, c.code);
    // Compares the whole output, so a second message, a trace or a farewell line after the error
    // would fail the row too.
    EXPECT_EQ(r.out, kBanner + Fatal(c.text));
  }
  // Several rows name F.WPT, some with a backup command. They must end before that file is
  // created.
  EXPECT_EQ(t.Files(), (std::set<std::string>{"trelkin", "trelkin.ini"}));
}

TEST(CliErrors, FiftySelectionsAreAcceptedTheFiftyFirstIsNot) {
  E2eRig t(Ini());
  // The input file is deliberately absent: reaching exit code 130 shows that parsing got through
  // the complete argument list.
  std::vector<std::string> args = {"r", "NOFILE.WPT"};
  // Each round adds one name and one description, so 25 rounds make 50 selections drawn from both
  // kinds. That shows the two share a single limit.
  for (int i = 0; i < 25; ++i) {
    args.push_back("WPT" + std::to_string(i));
    args.push_back("#DESC" + std::to_string(i));
  }
  // All 50 accepted: the run goes on to open the input file.
  RunResult r = t.Run(args);
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + Fatal("Input-File NOFILE.WPT not found."));

  // Works on a copy so that args keeps exactly 50 selections for the second half of the test.
  std::vector<std::string> more = args;
  more.push_back("#ONE_MORE");
  r = t.Run(more);
  EXPECT_EQ(r.exitCode, 114);
  EXPECT_EQ(r.out, kBanner + Fatal("Too many Waypoint/Description strings."));

  // Starts again from the 50, because a leftover #ONE_MORE would end the run with 114 before the
  // name is looked at. The same limit has its own code for each kind: 114 when a description
  // exceeds it, 118 when a name does.
  more = args;
  more.push_back("ONEMORE");
  r = t.Run(more);
  EXPECT_EQ(r.exitCode, 118);
  EXPECT_EQ(r.out, kBanner + Fatal("Too many Waypoint/Description/SCMD strings."));
}

TEST(CliErrors, AcceptedForms) {
  // -DEBUG=VERSION at the end proves that everything before it was accepted.
  const std::string desc80 = "#" + std::string(79, 'D');
  // Rows may lack a command, since the version option ends the run before that is checked. In the
  // row with Ba, -v2 follows the file name, so no filename trace gets in front of the tags.
  const std::vector<std::vector<std::string>> accepted = {
      {"-hs=on"}, {"-hs:yes"}, {"-hs=1"}, {"-hs"}, {"-hs=off"}, {"-HS=No"}, {"-hs=0"}, {"-hs=onward"},
      {"-tm"}, {"-TM:ON"}, {"-tm=0"},
      {"-timeout=5"}, {"-timeout:5"}, {"-timeout5"}, {"-timeout=3600.0"}, {"-TIMEOUT=0"}, {"-timeout=1e1"},
      {"-retries=1000"}, {"-retries:$10"}, {"-retries7"},
      {"-v3"}, {"-v=3"}, {"-V:3"}, {"-v0"},
      {"-pcom2"}, {"-PCOM6"}, {"-f.ed"}, {"-fmy.db"}, {"-f=x"}, {"-sMy_Section"}, {"-yes"}, {"-debug=svc"},
      {"BW", "F.WPT"}, {"Ba", "F.WPT", "-v2"}, {"r", "F.WPT", "#HOME"}, {"r", "F.WPT", desc80},
      {"r", "F.WPT", "HOME_1a", "*X", "?Y", "1Z"}, {"i", "-yes"}, {"s", "VERSION", "lower_case", "$GPX"},
  };
  E2eRig t(Ini());
  // Taken by value because the version option is appended to each row and the table is const.
  for (auto args : accepted) {
    SCOPED_TRACE(Join(args));
    args.push_back("-DEBUG=VERSION");
    RunResult r = t.Run(args);
    // An argument refused earlier would have ended the run with its own code, so 10 together with
    // the bare tags means that the row passed.
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_EQ(r.out, kBanner + kVersionTags);
  }
}

TEST(CliErrors, OverlongArgumentsAreReadUpToTheir255thCharacter) {
  E2eRig t(Ini());
  // The option is 302 characters long. The message must show the first 255 of them, which are "-x"
  // and 253 times 'y'.
  const std::string longOption = "-x" + std::string(300, 'y');
  RunResult r = t.Run({longOption});
  EXPECT_EQ(r.exitCode, 110);
  EXPECT_EQ(r.out, kBanner + Fatal("Unknown Option(" + longOption.substr(0, 255) + ")."));
}

TEST(CliErrors, FileAndDatabaseNamesAreUsedWholeBeyond255Characters) {
  E2eRig t(Ini());
  // Three parts of 100 characters and two slashes make 302, so both file paths come to 310.
  // Splitting the path keeps each part within the usual 255-byte limit for a single file name.
  const std::string folder = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');
  std::filesystem::create_directories(t.dir.File(folder));
  const std::string wpt = folder + "/ALL.WPT";
  const std::string db = folder + "/HOME.DB";
  t.dir.Write(wpt, "$PMGNCMD,VERSION*28\r\n");
  t.dir.Write(db, "[TRELKIN]\r\nHOME 1a=Home\r\n");
  // Both names found: the run goes on to the (absent) unit.
  RunResult r = t.Run({"-v2", "r", wpt, "#HOME*", "-f" + db, "-timeout=0.2"});
  EXPECT_EQ(r.exitCode, 151) << r.out;
  // The trace must repeat the full path, which a name cut at 255 characters could not match. It
  // appears because -v2 stands ahead of the other arguments.
  EXPECT_NE(r.out.find("V2-2:Found " + db + ", Section TRELKIN in current directory.\n"), std::string::npos)
      << r.out;
}

TEST(CliErrors, ParseTracesFollowTheVerbosityInForceAtEachArgument) {
  E2eRig t(Ini());
  const std::string tags = kVersionTags;
  EXPECT_EQ(t.Run({"-v2", "-fMy.Db", "-DEBUG=VERSION"}).out,
            kBanner + "V2-2:Command Line Parsing - DataBase accepted:My.Db\n" + tags);
  // The same option as above, but the verbosity is raised after it. The trace is therefore
  // missing, although -v3 is higher than the -v2 that showed it.
  EXPECT_EQ(t.Run({"-fMy.Db", "-v3", "-DEBUG=VERSION"}).out, kBanner + tags);
  EXPECT_EQ(t.Run({"-v2", "-f:.Ed", "-DEBUG=VERSION"}).out,
            kBanner + "V2-2:Command Line Parsing - Embedded Descriptions will be read.\n" + tags);
  // The prefix holds the verbosity in force and then the message's own level, so -v9 turns V2-2
  // into V9-2. The section name is also shown converted: My_Sec becomes MY SEC, whereas file names
  // keep their case.
  EXPECT_EQ(t.Run({"-v9", "-s=My_Sec", "-DEBUG=VERSION"}).out,
            kBanner + "V9-2:Command Line Parsing - Section name accepted:MY SEC\n" + tags);
  EXPECT_EQ(t.Run({"-v2", "bw", "Mixed.Wpt", "-DEBUG=VERSION"}).out,
            kBanner + "V2-2:Command Line Parsing - Filename accepted:Mixed.Wpt\n" + tags);
}

TEST(CliErrors, ErrorsShowAtEveryVerbosityAndTheTerminationCodeFromSix) {
  E2eRig t(Ini());
  RunResult r = t.Run({"-v0"});
  EXPECT_EQ(r.exitCode, 120);
  EXPECT_EQ(r.out, kBanner + Fatal("No Command given, exactly one command is required."));

  r = t.Run({"-v6"});
  EXPECT_EQ(r.exitCode, 120);
  // The extra line follows the error and starts with the exit code, here 120.
  EXPECT_EQ(r.out, kBanner + Fatal("No Command given, exactly one command is required.") +
                       "Termination Code: 120-0/0\n");
}
