// The byte stream from the unit into the receiver, with or without the
// checksum handshake. The first two bytes choose the wait: handshake on,
// return on the acknowledgement, what sentence is expected, return on a
// sentence too long to keep, and the checksum the last sent sentence
// carried. The receiver is then called until the stream is used up. A
// sentence that ends a wait begins with "$", holds no control code and
// keeps the 255-character bound; one too long to keep ends a wait only
// when asked to, with exactly its first 255 characters; every reply the
// program sends is a valid acknowledgement or a resend of its last
// sentence, and there is none without the handshake.
#include <cstdint>
#include <string>
#include <string_view>

#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "support/fakeport.h"
#include "support/fuzzexit.h"

namespace {

constexpr std::string_view kExpected[] = {"", "$PMGNVER", "PMGNWPL", "$PMGNCMD,END"};
constexpr std::string_view kLastSent = "$PMGNCMD,WAYPOINT*";

void CheckReplies(const std::string& sent, const std::string& lastSent) {
  std::size_t start = 0;
  for (std::size_t end = sent.find("\r\n"); end != std::string::npos; end = sent.find("\r\n", start)) {
    const std::string reply = sent.substr(start, end - start);
    start = end + 2;
    if (reply == lastSent) continue;
    FUZZ_CHECK(reply.rfind("$PMGNCSM,", 0) == 0 && reply.size() == 14);
    FUZZ_CHECK(trelkin::ChecksumValid(reply));
  }
  FUZZ_CHECK(start == sent.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t lastChecksum = data[1];
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  fuzzing::ResetRunState();
  const RunSettings settings;
  Session session(settings, fuzzing::FakePortLoad(stream, false), fuzzing::FakeClock(), fuzzing::FakeTicks());
  session.link.HandshakeActive = (mode & 0x01) != 0;
  const bool returnOnAck = (mode & 0x02) != 0;
  const std::string_view expected = kExpected[(mode >> 2) & 3];
  const bool returnOnTooLong = (mode & 0x10) != 0;
  LinkState& link = session.link;
  link.LastSent = WithChecksum(kLastSent);
  link.LastSentChecksum = lastChecksum;

  fuzzing::RunGuarded([&] {
    for (std::size_t calls = 0; calls <= stream.size(); ++calls) {
      if (!ReceiveSentence(session, expected, returnOnAck, returnOnTooLong)) break;
      const std::string& got = link.LastSentence;
      FUZZ_CHECK(!got.empty() && got[0] == '$' && got.size() <= kMaxReceived);
      for (const char c : got) FUZZ_CHECK(static_cast<uint8_t>(c) >= 20);
      if (link.TooLongSeen) {
        FUZZ_CHECK(returnOnTooLong && got.size() == kMaxReceived && !link.EndSeen && !link.UnableSeen);
        continue;
      }
      if (link.EndSeen) FUZZ_CHECK(got.rfind("$PMGNCMD,END", 0) == 0);
      if (link.UnableSeen) FUZZ_CHECK(got.rfind("$PMGNCMD,UNABLE", 0) == 0);
      const bool ack = link.HandshakeActive && returnOnAck && got.rfind("$PMGNCSM,", 0) == 0;
      if (!link.EndSeen && !link.UnableSeen && !expected.empty() && !ack)
        FUZZ_CHECK(got.find(expected) != std::string::npos);
    }
  });
  if (!session.link.HandshakeActive) FUZZ_CHECK(fuzzing::FakePortSent().empty());
  CheckReplies(fuzzing::FakePortSent(), WithChecksum(kLastSent));
  return 0;
}
