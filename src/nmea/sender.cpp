#include "nmea/sender.h"

#include <string_view>

#include "driver/console.h"
#include "driver/runsettings.h"
#include "nmea/linkstate.h"
#include "pcservices/kbdguard.h"
#include "pcservices/serial.h"

namespace trelkin {

namespace {
constexpr std::string_view kHandshakeReplyStart = "$PMGNCSM,";
}

void SendSentence(std::string sentence) {
  LinkState& link = Link();
  if (!sentence.empty()) link.LastSent = Bounded(std::move(sentence), kMaxText);

  // The line end counts against the text bound: a 254-character sentence
  // keeps only its CR, a 255-character one neither.
  const std::string working = Bounded(link.LastSent + "\r\n", kMaxText);

  // A handshake reply leaves the acknowledgement of the command before it
  // alone; every other sentence, repeats included, waits for its own.
  if (working.rfind(kHandshakeReplyStart, 0) != 0) link.Acknowledged = false;

  // One write for the whole sentence: the device queues it at once.
  ComPut(working);
  if (SendTimedOut()) Report(Bounded("Serial Send Timed Out on NMEA Message:" + working + ".", kMaxText), 200);
  if (UserBreak()) Report("", 2);
  Trace("GPSSend:" + working, 8);
}

}  // namespace trelkin
