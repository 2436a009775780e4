// The special command monitor (command s) with keys written to the
// program's standard input while it runs.
#include <gtest/gtest.h>

#include "link_support.h"

namespace link_e2e {
namespace {

// Runs the special command s of the real program against a simulated unit and checks both ends:
// the text the program prints and the sentences the unit received. The interactive tests start the
// program as a child, poll its output until the expected answer shows, and only then write a key
// or close the input, so no key can arrive ahead of the answer it belongs to. The -yes tests need
// no keys and run to completion in one call. Each test, and each pass of a loop, has a rig of its
// own, which must be started before the program is.
const std::string kVersionAnswer = trelkin::WithChecksum("$PMGNVER,15,2.30,SIM 315,USA BASEMAP*");
const std::string kEnd = trelkin::WithChecksum("$PMGNCMD,END*");
const std::string kKeysLine = " Keys: [ESC]=END, [Any]=Continue with next SCMD)\n";

// The position i counts from 1, so Header("TON", 2, 2) holds "(SCMD:TON[2/2]):" and then the keys
// line. Callers append the answer directly to it, which makes the search fail if anything is
// printed between the two.
std::string Header(const std::string& scmd, int i, int n) {
  return " NMEA Messages from GPS on Port COM1 (SCMD:" + scmd + "[" + std::to_string(i) + "/" +
         std::to_string(n) + "]):\n" + kKeysLine;
}

TEST(Monitor, AnyKeyMovesOnToTheNextCommandAndShowsTheUnitsBytesRaw) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  Child child;
  ASSERT_TRUE(rig.Launch(child, {"s", "VERSION", "TON"}));
  std::string out;
  // The predicate stores each poll in out, so a failure prints the output as last seen.
  ASSERT_TRUE(Eventually([&] { return (out = child.OutputSoFar()).find(kVersionAnswer) != std::string::npos; }))
      << out;
  EXPECT_EQ(rig.sim.Received(), std::vector<std::string>{kVersion}) << "the second waits for a key";
  ASSERT_TRUE(child.Write("x"));
  ASSERT_TRUE(Eventually([&] { return (out = child.OutputSoFar()).find(kEnd) != std::string::npos; })) << out;
  ASSERT_TRUE(child.Write("\x1b"));
  const RunResult r = child.Wait();
  out = r.out;
  EXPECT_EQ(r.exitCode, 0) << out;
  EXPECT_EQ(rig.sim.Received(), (std::vector<std::string>{kVersion, kTon}));
  const std::size_t first = out.find(Header("VERSION", 1, 2) + kVersionAnswer + "\r\n");
  const std::size_t second = out.find(Header("TON", 2, 2) + kEnd + "\r\n");
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_LT(first, second);
}

TEST(Monitor, EscOrTheEndOfInputLeavesTheRestUnsent) {
  for (const bool esc : {true, false}) {
    SCOPED_TRACE(esc ? "Esc" : "end of input");
    E2eRig rig;
    ASSERT_TRUE(rig.Start());
    Child child;
    ASSERT_TRUE(rig.Launch(child, {"s", "VERSION", "TON"}));
    std::string out;
    ASSERT_TRUE(Eventually([&] { return (out = child.OutputSoFar()).find(kVersionAnswer) != std::string::npos; }));
    if (esc) {
      ASSERT_TRUE(child.Write("\x1b"));
    } else {
      child.CloseInput();
    }
    const RunResult r = child.Wait();
    out = r.out;
    EXPECT_EQ(r.exitCode, 0) << out;
    // The search stops before the "[" so that it catches a header for TON whatever its position
    // and total.
    EXPECT_EQ(out.find("(SCMD:TON"), std::string::npos) << out;
    EXPECT_NE(out.find("Bye, Bye"), std::string::npos);
    // The transcript is read after a sync, so anything sent would be in it.
    EXPECT_EQ(rig.sim.Received(), std::vector<std::string>{kVersion});
  }
}

TEST(Monitor, YesSendsEveryCommandAsBuiltWithoutShowingAnything) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  // Eight arguments give seven sentences. A missing checksum is added, with or without the "*",
  // but "VERSION*00" already has digits and goes out with them although they are wrong. An
  // argument that starts with "$" gets no "$PMGNCMD," in front.
  const RunResult r = rig.Run({"s", "-yes", "VERSION", "VERSION*", "VERSION*00", "$PMGNCMD,TON", "$PMGNCMD,TOFF*",
                               "X*1", "$AB", "ROUTE"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // "$AB" is too short to be sent; "X*1" gets a second "*" and no digits.
  const std::vector<std::string> expected = {kVersion, kVersion, "$PMGNCMD,VERSION*00", kTon, kToff,
                                             "$PMGNCMD,X*1*",  trelkin::WithChecksum("$PMGNCMD,ROUTE*")};
  EXPECT_EQ(rig.Received(expected.size()), expected);
  EXPECT_EQ(r.out.find("NMEA Messages from GPS"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("$PMGN"), std::string::npos) << r.out;
}

TEST(Monitor, WarnsAboutSettingsItDoesNotUseAndNeedsAnScmd) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({}, "Retries=2\nHandshake=1\nTransferMode=ON\n"));
  RunResult r = rig.Run({"s", "-yes", "VERSION"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* warning : {"WARNING: INI-Directive 'Retries' ignored on -s.\n",
                              "WARNING: Handshake is not supported for -s.\n",
                              "WARNING: Transfer-Mode is not supported for -s.\n"})
    EXPECT_NE(r.out.find(warning), std::string::npos) << warning << r.out;
  EXPECT_EQ(rig.Received(1), std::vector<std::string>{kVersion}) << "no mode is switched";

  // The rig still has the three settings that caused warnings above, so their absence in this run
  // shows that the missing SCMD ends it earlier.
  r = rig.Run({"s"});
  EXPECT_EQ(r.exitCode, 150) << r.out;
  EXPECT_NE(r.out.find("\nFATAL ERROR: No SCMD specified for special command\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << "the missing SCMD is checked first";
}

}  // namespace
}  // namespace link_e2e
