#include "nmea/sender.h"

#include <string_view>

#include "base/console.h"
#include "base/text.h"
#include "nmea/linkstate.h"
#include "platform/user_break.h"

namespace trelkin {

namespace {
constexpr std::string_view kHandshakeReplyStart = "$PMGNCSM,";
}

void SendSentence(Session& session, std::string sentence) {
  LinkState& link = session.link;
  if (!sentence.empty()) link.LastSent = Bounded(std::move(sentence), kMaxText);

  // The line end counts against the text bound: a 254-character sentence
  // keeps only its CR, a 255-character one neither.
  const std::string working = Bounded(link.LastSent + "\r\n", kMaxText);

  // A handshake reply leaves the acknowledgement of the command before it
  // alone; every other sentence, repeats included, waits for its own.
  if (working.rfind(kHandshakeReplyStart, 0) != 0) link.Acknowledged = false;

  // One write for the whole sentence: the device queues it at once.
  if (session.port.Write(working) != WriteResult::Ok)
    FailText(ExitCode::SendFailed, Bounded(ExitMessage(ExitCode::SendFailed, {working}), kMaxText));
  if (UserBreak()) Fail(ExitCode::UserBreak);
  if (Verbosity() >= 8) Trace("GPSSend:" + working, 8);
}

}  // namespace trelkin
