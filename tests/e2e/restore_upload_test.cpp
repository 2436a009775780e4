// Restore in Upload mode: which lines reach the unit, checksum repair, the
// console lines, the handshake upload and its failure, and missing input.
#include <gtest/gtest.h>

#include "backup_support.h"

namespace backup_test {
namespace {

// Runs restores against a simulated unit and compares three results: the sentences the unit
// received, the console text and the exit code. Summed turns a text ending in "*" into a complete
// sentence by XORing the characters between the leading "$" and that last "*" and appending two
// upper-case hex digits. MixedFile and MixedSent are a pair: the input lines and the sentences
// expected from them, in the same order. Each test writes its input into the rig's folder after
// Start and before Run, then looks at what the unit received.
std::string Summed(const std::string& textEndingInStar) {
  unsigned char x = 0;
  for (std::size_t i = 1; i + 1 < textEndingInStar.size(); ++i) x ^= static_cast<unsigned char>(textEndingInStar[i]);
  char digits[3];
  snprintf(digits, sizeof digits, "%02X", x);
  return textEndingInStar + digits;
}

// This one already carries its two digits and is expected to go out unchanged. The constants
// ending in "*" must pass through Summed before they are complete sentences.
const std::string kWpt = "$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a*17";
const std::string kRteBody = "$PMGNRTE,1,1,c,1,HOME 1,a*";
const std::string kTrk = "$PMGNTRK,4809.162,N,01135.526,E,00510,M,120000.00,A,,020602*";
const std::string kOther = "$GPGGA,120000,4808.038,N,01135.000,E,1,05,1.5,545,M,,,,*";
// Without a "*" at its end this stands for a missing checksum. Summed needs the star, so callers
// add it first.
const std::string kNoSum = "$PMGNWPL,4808.246,N,01134.529,E,0000519,M,MARIENPL,Marienplatz,b";

// Nine lines: only the five "$" lines are for the unit.
std::string MixedFile() {
  return "; WAYPOINT backup\r\n"
         "!Hello\r\n"
         "\r\n" +
         kWpt + "\r\n" + kNoSum + "\r\n" + kRteBody + "00\r\n" +  // wrong digits
         "#EDV1=not a description outside embedded mode\r\n" + Summed(kTrk) + "\r\n" + Summed(kOther) + "\r\n";
}

std::vector<std::string> MixedSent() {
  // Must follow the order of the "$" lines in MixedFile. The second entry gains both "*" and
  // digits, and the third has its "00" replaced by the computed digits.
  return {kWpt, Summed(kNoSum + "*"), Summed(kRteBody), Summed(kTrk), Summed(kOther)};
}

TEST(RestoreUpload, EveryDollarLineGoesOutInFileOrderAndNothingElse) {
  // Both upload paths must give the same sentences and the same text, so the body runs once for
  // each, with a new rig so that nothing received earlier is counted.
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "with handshake" : "without handshake");
    E2eRig bench;
    ASSERT_TRUE(bench.Start());
    bench.dir.Write("in.wpt", MixedFile());
    // The checksum reports looked for below are tagged V3, so the run needs verbosity 3.
    std::vector<std::string> args = {"r", "in.wpt", "-v3"};
    if (handshake) args.push_back("-hs");
    const RunResult r = bench.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Uploaded(bench.sim.Received()), MixedSent());
    EXPECT_NE(r.out.find(" " + kSquare + " Upload mode. All NMEA messages from file\n"
                                          " in.wpt will be sent to SIM 315 GPS on COM1.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" " + kSquare + " MSG: Hello\n"), std::string::npos) << r.out;
    // The trace quotes the line as it stood in the file, before the star and digits were added.
    EXPECT_NE(r.out.find("V3-2:Invalid/Missing NMEA Checksum in line 5. Corrected.\nV3-3:Line was:" + kNoSum + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("V3-2:Invalid/Missing NMEA Checksum in line 6. Corrected.\n"), std::string::npos);
    EXPECT_NE(r.out.find("\n           9 Line(s) read from in.wpt.\n"
                         "           2 Message(s) with invalid or missing checksums corrected.\n"
                         "           5 Message(s) uploaded to SIM 315 GPS on COM1.\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(RestoreUpload, RepairedSentencesCarryTheChecksumOfTheTextTheySend) {
  // A checksum cut to one digit is not recognised: the sentence gets a second
  // "*", and its new digits must sum everything before that "*", the old
  // "*" and digit included, or the unit refuses it.
  const std::string cut = kWpt.substr(0, kWpt.size() - 1);
  // kWpt ends in "*17", so cut ends in "*1" and the sentence sent ends in "*1*" followed by two
  // new digits.
  const std::string sent = Summed(cut + "*");
  for (const bool handshake : {false, true}) {
    SCOPED_TRACE(handshake ? "with handshake" : "without handshake");
    E2eRig bench;
    // The unit starts with no track points and saves what it holds, so the file read below can be
    // compared with exactly one sentence.
    ASSERT_TRUE(bench.Start({"--track-points", "0", "--save", "unit.wpt"}));
    bench.dir.Write("in.wpt", cut + "\r\n");
    // With no retries, a sentence the unit refuses under handshake cannot be covered up by sending
    // it again.
    std::vector<std::string> args = {"r", "in.wpt", "-retries=0", "-timeout=0.5"};
    if (handshake) args.push_back("-hs");
    const RunResult r = bench.Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{sent});
    bench.sim.Stop();
    EXPECT_EQ(LinesWith(bench.dir.Read("unit.wpt"), "$"), std::vector<std::string>{sent})
        << "the unit stored the sentence";
  }
}

TEST(RestoreUpload, EmptyFileCountsOneLineAndSendsNothing) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  bench.dir.Write("in.wpt", "");
  // The three summary lines are expected even at verbosity 0.
  const RunResult r = bench.Run({"r", "in.wpt", "-v0"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // An input of zero bytes still counts as one line, while both message counts stay at 0.
  EXPECT_NE(r.out.find("           1 Line(s) read from in.wpt.\n"
                       "           0 Message(s) with invalid or missing checksums corrected.\n"
                       "           0 Message(s) uploaded to SIM 315 GPS on COM1.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{});
  EXPECT_EQ(r.out.find("MSG"), std::string::npos);
}

TEST(RestoreUpload, OverlongSentenceIsWarnedAboutAndSentAnyway) {
  std::string body = "$PMGNWPL,4808.038,N,01135.000,E,0000545,M,LONGNAME,";
  // The filler brings the finished sentence to 81 characters: 51 are in body already, 3 come from
  // ",a*" and 2 from the digits, which leaves 25. The subtraction is unsigned, so a start of body
  // longer than 76 characters would wrap to a huge count.
  body += std::string(81 - 3 - 2 - body.size(), 'x') + ",a*";
  const std::string sentence = Summed(body);
  // Guards the arithmetic above: if the fixed text changes, the test stops here and does not go on
  // with a sentence of another length.
  ASSERT_EQ(sentence.size(), 81u);
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  bench.dir.Write("in.wpt", sentence + "\r\n");
  const RunResult r = bench.Run({"r", "in.wpt"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("WARNING: NMEA Message Length exceeded in line 1. Hm, let's try...\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{sentence});
}

TEST(RestoreUpload, UnacknowledgedSentenceEndsWith168AfterRetriesPlusOneSends) {
  E2eRig bench;
  // The simulated unit keeps quiet about uploads, so the handshake wait has to run out.
  ASSERT_TRUE(bench.Start({"--no-ack", "UPLOAD"}));
  bench.dir.Write("in.wpt", "; header\r\n" + kWpt + "\r\n" + Summed(kTrk) + "\r\n");
  // Retries count the repeats after the first send, so 0 means that the sentence goes out once.
  const RunResult r = bench.Run({"r", "in.wpt", "-hs", "-retries=0", "-timeout=0.3"});
  EXPECT_EQ(r.exitCode, 168) << r.out;
  EXPECT_NE(r.out.find("WARNING: Checksum receive Timeout on Uploading Line 2.\n"
                       "\nFATAL ERROR: Send Timed Out on uploading file in.wpt.\n"),
            std::string::npos)
      << r.out;
  // One entry shows two things: the waypoint was not repeated, and the track sentence after it was
  // not sent.
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{kWpt});
  // Even after the fatal timeout the last command must switch the handshake off again.
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,HANDOFF*3E");
  EXPECT_EQ(bench.dir.Read("in.wpt"), "; header\r\n" + kWpt + "\r\n" + Summed(kTrk) + "\r\n")
      << "the input is never changed or deleted";
}

TEST(RestoreUpload, MissingInputEndsWith130BeforeTheUnitIsAsked) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  const RunResult r = bench.Run({"r", "nope.wpt"});
  EXPECT_EQ(r.exitCode, 130) << r.out;
  EXPECT_NE(r.out.find("\nFATAL ERROR: Input-File nope.wpt not found.\n"), std::string::npos) << r.out;
  // The list covers commands as well as uploads, so an empty one means the unit was not even asked
  // to identify itself.
  EXPECT_EQ(bench.sim.Received(), std::vector<std::string>{});
}

TEST(RestoreUpload, BinaryInputIsARunTimeFailureAndTheModesAreSwitchedBack) {
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  // The length 16 is passed because the literal contains a zero byte. Without it the string would
  // end after "$PMGN" and the input would not be binary.
  bench.dir.Write("in.wpt", kWpt + "\r\n" + std::string("$PMGN\0WPL,1*00\r\n", 16));
  const RunResult r = bench.Run({"r", "in.wpt", "-tm"});
  EXPECT_EQ(r.exitCode, 100) << r.out;
  EXPECT_NE(r.out.find("FATAL \"100-0044:0002\"\n"), std::string::npos) << r.out;
  // The good line before the zero byte has already gone out, so the failure comes in the middle of
  // the upload and not from a check of the whole file beforehand.
  EXPECT_EQ(Uploaded(bench.sim.Received()), std::vector<std::string>{kWpt});
  // The run was started with -tm, so the last command has to be the one that ends that mode.
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,TOFF*69");
  EXPECT_TRUE(bench.dir.Exists("in.wpt"));
}

TEST(RestoreUpload, ReadErrorIsARunTimeFailureAfterTheModesAreSwitchedBack) {
  // The program's own memory at offset 0 opens for reading but fails to read.
  E2eRig bench;
  ASSERT_TRUE(bench.Start());
  const RunResult r = bench.Run({"r", "/proc/self/mem", "-hs"});
  EXPECT_EQ(r.exitCode, 100) << r.out;
  // The last part of the code tells the two failures apart: 0001 for a failed read here, 0002 for
  // the binary input above.
  EXPECT_NE(r.out.find("FATAL \"100-0044:0001\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(Only(bench.sim.Received(), "$PMGNCMD,").back(), "$PMGNCMD,HANDOFF*3E");
}

}  // namespace
}  // namespace backup_test
