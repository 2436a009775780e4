#include "nmea/sender.h"

#include <algorithm>
#include <cstring>

#include "base/console.h"
#include "base/text.h"
#include "nmea/linkstate.h"
#include "platform/user_break.h"

namespace trelkin {

namespace {
constexpr std::string_view kHandshakeReplyStart = "$PMGNCSM,";
}

void SendSentence(Session& session, std::string_view sentence) {
  LinkState& link = session.link;
  if (!sentence.empty()) link.LastSent.assign(sentence.substr(0, kMaxText));

  // The line end counts against the text bound: a 254-character sentence
  // keeps only its CR, a 255-character one neither. The bound also sizes
  // the buffer, so sending needs no allocation.
  char line[kMaxText];
  std::size_t length = std::min(link.LastSent.size(), kMaxText);
  std::memcpy(line, link.LastSent.data(), length);
  for (const char end : {'\r', '\n'})
    if (length < kMaxText) line[length++] = end;
  const std::string_view working(line, length);

  // A handshake reply leaves the acknowledgement of the command before it
  // alone; every other sentence, repeats included, waits for its own.
  if (!working.starts_with(kHandshakeReplyStart)) link.Acknowledged = false;

  // One write for the whole sentence: the device queues it at once.
  if (session.port.Write(working) != WriteResult::Ok)
    FailText(ExitCode::SendFailed, Bounded(ExitMessage(ExitCode::SendFailed, {working}), kMaxText));
  if (UserBreak()) Fail(ExitCode::UserBreak);
  if (Verbosity() >= 8) Trace("GPSSend:" + std::string(working), 8);
}

}  // namespace trelkin
