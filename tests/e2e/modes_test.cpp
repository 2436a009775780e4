// The unit's handshake and transfer modes through the real program: i with
// -DEBUG=SVC switches the modes the settings ask for and back without any
// list, so the unit's transcript shows exactly the mode commands.
#include <gtest/gtest.h>

#include <signal.h>

#include "link_support.h"

namespace link_e2e {
namespace {

// Sentences the unit sends, built with their checksums so that ReplyTo gives the acknowledgement
// the program owes them.
const std::string kEnd = trelkin::WithChecksum("$PMGNCMD,END*");
const std::string kUnable = trelkin::WithChecksum("$PMGNCMD,UNABLE*");

// Every run in these tests starts as i with -DEBUG=SVC; extra goes last and picks the modes and
// limits.
std::vector<std::string> Modes(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"i", "-DEBUG=SVC"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(Modes, TransferModeOnAndOffAwaitEnd) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  const RunResult r = rig.Run(Modes({"-tm", "-v5"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // Without -hs the program sends the two commands and nothing else: no $PMGNCSM reply may appear
  // among them.
  EXPECT_EQ(rig.Received(2), (std::vector<std::string>{kTon, kToff}));
  const std::size_t set = r.out.find("V5-5:Transfer Mode set.\n");
  const std::size_t ended = r.out.find("V5-5:Transfer Mode ended.\n");
  ASSERT_NE(set, std::string::npos) << r.out;
  // find gives npos, the largest value, for a missing line, so the order check alone would pass if
  // the second trace were absent.
  EXPECT_NE(ended, std::string::npos) << r.out;
  EXPECT_LT(set, ended);
}

TEST(Modes, HandshakeAcknowledgesEachUnitSentenceAndEndsOnTheUnitsAcknowledgement) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start());
  const RunResult r = rig.Run(Modes({"-hs", "-tm", "-v7"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // The unit acknowledges TON, TOFF and HANDOFF and answers END twice; the
  // program replies to each END and to nothing else.
  EXPECT_EQ(rig.Received(6), (std::vector<std::string>{kHandOn, kTon, ReplyTo(kEnd), kToff, ReplyTo(kEnd), kHandOff}));
  // Neither HANDON nor the program's own replies draw an answer. The three other commands give
  // three acknowledgements, and TON and TOFF one END each, five sentences in all.
  EXPECT_EQ(rig.sim.Sent(), (std::vector<std::string>{ReplyTo(kTon), kEnd, ReplyTo(kToff), kEnd, ReplyTo(kHandOff)}));
  for (const char* trace : {"V7-5:Handshake Mode set.", "V7-5:Transfer Mode set.", "V7-5:Transfer Mode ended.",
                            "V7-5:Handshake Mode ended.", "V7-7:Valid Checksum on Last Message detected.",
                            "V7-7:Handshaking with GPS. Sending CSM Message..."})
    EXPECT_NE(r.out.find(std::string(trace) + "\n"), std::string::npos) << trace;
}

TEST(Modes, WrongAcknowledgementMakesTheProgramSendTheCommandAgain) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({"--wrong-ack", "TON"}));
  const RunResult r = rig.Run(Modes({"-hs", "-tm", "-v7"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // One sentence more than in the plain handshake run: TON goes out twice, while a single reply to
  // END still follows it.
  EXPECT_EQ(rig.Received(7),
            (std::vector<std::string>{kHandOn, kTon, kTon, ReplyTo(kEnd), kToff, ReplyTo(kEnd), kHandOff}));
  EXPECT_NE(r.out.find("V7-7:Valid CMS Message with INValid Checksum of Last Message received. Retransmitting...\n"),
            std::string::npos);
}

// One way the unit can misbehave (simArgs), with the program's options and the outcome they must
// give. The message is matched as the start of the error text, so a case may give only its
// beginning.
struct FailureCase {
  const char* name;
  std::vector<std::string> simArgs;
  std::vector<std::string> options;
  int code;
  std::string message;
  std::vector<std::string> received;  // everything the unit got, emergency sentences included
};

TEST(Modes, FailuresEndTheRunAndUndoOnlyTheModesStillActive) {
  // Emergency sentences stand last in received and go out only for modes that count as on. With
  // -retries=2 HANDOFF is sent 1 + 2 times and once more as an emergency, four in all. A failed
  // TON leads to no TOFF, since that mode never counted as on, but to HANDOFF if handshaking is
  // on.
  const FailureCase cases[] = {
      {"TON refused", {"--unable", "TON"}, {"-tm"}, 153, "Transfer Mode not supported on this unknown GPS.", {kTon}},
      {"TON never ended",
       {"--ignore", "TON"},
       {"-tm", "-retries=1"},
       152,
       "Send Timed Out on setting Transfer Mode\n",
       {kTon, kTon}},
      {"TON ended but not acknowledged",
       {"--no-ack", "TON"},
       {"-hs", "-tm"},
       154,
       "Checksum Error on setting Transfer Mode.",
       {kHandOn, kTon, ReplyTo(kEnd), kHandOff}},
      {"TOFF refused",
       {"--unable", "TOFF"},
       {"-tm"},
       181,
       "Transfer Mode End not supported on unknown GPS. Power Cycle Unit!",
       {kTon, kToff, kToff}},
      {"TOFF never ended",
       {"--ignore", "TOFF"},
       {"-tm"},
       180,
       "Transfer Mode still active on GPS. Power Cycle Unit!",
       {kTon, kToff, kToff}},
      {"TOFF ended but not acknowledged",
       {"--no-ack", "TOFF"},
       {"-hs", "-tm"},
       182,
       "Checksum Error turning Transfer Mode Off. Power Cycle Unit!",
       {kHandOn, kTon, ReplyTo(kEnd), kToff, ReplyTo(kEnd), kHandOff, kToff}},
      {"HANDOFF never acknowledged",
       {"--no-ack", "HANDOFF"},
       {"-hs", "-retries=2"},
       183,
       "Handshake Mode still active on GPS. Power-Cycle unit!",
       {kHandOn, kHandOff, kHandOff, kHandOff, kHandOff}},
      // UNABLE ends each wait but not the command: only the acknowledgement does.
      {"HANDOFF refused and never acknowledged",
       {"--no-ack", "HANDOFF", "--unable", "HANDOFF"},
       {"-hs", "-retries=1"},
       183,
       "Handshake Mode still active on GPS. Power-Cycle unit!",
       {kHandOn, kHandOff, ReplyTo(kUnable), kHandOff, ReplyTo(kUnable), kHandOff}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    E2eRig rig;
    ASSERT_TRUE(rig.Start(c.simArgs));
    std::vector<std::string> options = c.options;
    // Short waits keep the failing cases quick, and -v3 brings out the V3-3 trace checked below.
    options.insert(options.end(), {"-timeout=0.2", "-v3"});
    const RunResult r = rig.Run(Modes(options));
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_NE(r.out.find("\nFATAL ERROR: " + c.message), std::string::npos) << r.out;
    // The whole sequence is compared, so order and repeats count, not just presence.
    EXPECT_EQ(rig.Received(c.received.size()), c.received);
    // The emergency traces appear exactly for the sentences sent.
    const bool handOff = !c.received.empty() && Count(c.received, kHandOff) > 0;
    // Comparing the two flags checks both directions: the trace must be there when HANDOFF was
    // sent and missing when it was not.
    EXPECT_EQ(r.out.find("V3-3:Sending HANDOFF to GPS...\n") != std::string::npos, handOff) << r.out;
  }
}

TEST(Modes, UserBreakDuringAWaitSendsHandshakeOffBeforeTransferOff) {
  E2eRig rig;
  ASSERT_TRUE(rig.Start({"--ignore", "TOFF"}));
  Child child;
  // TransferModeOff waits without limit for an END that never comes.
  ASSERT_TRUE(rig.Launch(child, Modes({"-hs", "-tm", "-timeout=0", "-v3"})));
  ASSERT_TRUE(Eventually([&] { return rig.sim.Sent().size() >= 3; }));  // TON ack, END, TOFF ack
  // The break comes once the program has settled in its wait.
  ASSERT_TRUE(Eventually([&] { return child.Asleep(); }));
  child.Signal(SIGINT);
  const RunResult r = child.Wait(std::chrono::milliseconds(10000));
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_NE(r.out.find("\n\nUser Break! \n"), std::string::npos) << r.out;
  // The first four come from the normal run, which is stuck in the wait after TOFF. The break then
  // adds HANDOFF and a second TOFF, as both modes still count as on.
  EXPECT_EQ(rig.Received(6), (std::vector<std::string>{kHandOn, kTon, ReplyTo(kEnd), kToff, kHandOff, kToff}));
  const std::size_t handOff = r.out.find("V3-3:Sending HANDOFF to GPS...\n");
  const std::size_t transferOff = r.out.find("V3-3:Sending TOFF to GPS...\n");
  ASSERT_NE(handOff, std::string::npos) << r.out;
  ASSERT_NE(transferOff, std::string::npos) << r.out;
  EXPECT_LT(handOff, transferOff);
}

}  // namespace
}  // namespace link_e2e
