// The program's half of the checksum handshake while the unit sends its
// lists: every $PMGN and $GPWPL sentence from the unit draws one reply with
// the checksum computed over what arrived, and nothing else draws one.
#include <gtest/gtest.h>

#include "link_support.h"

namespace link_e2e {
namespace {

bool DrawsReply(const std::string& sentence) {
  return (StartsWith(sentence, "$PMGN") && !StartsWith(sentence, "$PMGNCSM,")) || StartsWith(sentence, "$GPWPL,");
}

TEST(LinkHandshake, EveryUnitSentenceOfTheListsIsAcknowledgedWithItsChecksum) {
  const std::string data = trelkin::WithChecksum("$PMGNWPL,4917.1680,N,12310.6570,W,0000012,M,HOME,Home,a*") +
                           "\r\n" + trelkin::WithChecksum("$GPWPL,4917.168,N,12310.657,W,CABIN*") + "\r\n" +
                           trelkin::WithChecksum("$PMGNRTE,1,1,c,1,HOME,a,CABIN,a*") + "\r\n" +
                           trelkin::WithChecksum("$PMGNTRK,4917.168,N,12310.657,W,00012,M,120000.00,A,,010100*") +
                           "\r\n";
  // Plain, and with the unit damaging its second sentence once: the reply
  // then carries another value than the sentence's digits and the unit
  // sends it again.
  for (const std::vector<std::string>& fault : {std::vector<std::string>{}, std::vector<std::string>{"--corrupt", "2"}}) {
    SCOPED_TRACE(fault.empty() ? "plain" : "corrupt");
    E2eRig rig;
    rig.dir.Write("unit.wpt", data);
    std::vector<std::string> simArgs = {"--data", rig.dir.File("unit.wpt")};
    simArgs.insert(simArgs.end(), fault.begin(), fault.end());
    ASSERT_TRUE(rig.Start(simArgs));
    const RunResult r = rig.Run({"ba", "out.wpt", "-hs", "-timeout=3"});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    const std::vector<TranscriptEntry> transcript = rig.sim.Transcript();
    int replies = 0, wanted = 0, gpwpl = 0;
    bool handshaking = false;  // the version answer comes before HANDON
    for (std::size_t i = 0; i < transcript.size(); ++i) {
      const TranscriptEntry& e = transcript[i];
      if (e.dir == "RX" && e.text == kHandOn) handshaking = true;
      if (!handshaking) continue;
      if (e.dir == "RX" && StartsWith(e.text, "$PMGNCSM,")) {
        ++replies;
        EXPECT_TRUE(trelkin::ChecksumValid(e.text)) << e.text;
      }
      if (e.dir != "TX" || !DrawsReply(e.text)) continue;
      ++wanted;
      gpwpl += StartsWith(e.text, "$GPWPL,");
      std::size_t next = i + 1;
      while (next < transcript.size() && transcript[next].dir != "RX") ++next;
      ASSERT_LT(next, transcript.size()) << "no reply to " << e.text;
      EXPECT_EQ(transcript[next].text, ReplyTo(e.text)) << "reply to " << e.text;
    }
    EXPECT_EQ(replies, wanted) << "replies only to $PMGN and $GPWPL sentences";
    EXPECT_EQ(gpwpl, fault.empty() ? 1 : 2);  // the damaged one is the $GPWPL sentence
    // Four list sentences, three ENDs, and the damaged one sent twice.
    EXPECT_EQ(wanted, fault.empty() ? 7 : 8);
  }
}

}  // namespace
}  // namespace link_e2e
