#include "operations/monitor.h"

#include <optional>
#include <string>

#include "base/console.h"
#include "base/runsettings.h"
#include "nmea/checksum.h"
#include "nmea/sender.h"
#include "platform/console_keys.h"
#include "nmea/linkstate.h"

namespace trelkin {

namespace {

// The sentence for one SCMD: "$PMGNCMD," in front unless it starts with
// "$"; "*" and the checksum digits added where the fixed positions show
// none. Texts of 3 characters or fewer are left as they are.
std::string BuildSpecialCommand(const std::string& scmd) {
  std::string sentence = scmd.rfind('$', 0) == 0 ? scmd : "$PMGNCMD," + scmd;
  sentence = Bounded(std::move(sentence), kMaxText);
  auto thirdLastIsStar = [&] { return sentence[sentence.size() - 3] == '*'; };
  if (sentence.size() > 3 && !thirdLastIsStar() && sentence.back() != '*') sentence += '*';
  if (sentence.size() > 3 && !thirdLastIsStar())
    sentence = Bounded(sentence + HexByte(NmeaChecksum(sentence)), kMaxText);
  return sentence;
}

// Copies the unit's bytes to the console as they arrive until a key waits.
void ShowUnitOutput(Session& session) {
  SerialPort& port = session.port;
  port.WakeFor(RxWake::AnyByte);
  while (!StdinKeys().KeyPressed()) {
    if (port.Ready()) {
      ConsoleWriteRaw(std::string(1, static_cast<char>(port.Get())));
    } else if (port.ReceptionEnded()) {
      // The device is gone and nothing is left to show: only a key can
      // end this pass, and ReadKey blocks for it.
      return;
    } else {
      session.clock.WaitUntil(std::nullopt, true);
    }
  }
}

}  // namespace

void SpecialCommandMonitor(Session& session) {
  const RunSettings& s = session.settings;
  if (s.SelectionCount == 0) Fail(ExitCode::NoSpecialCommand);
  if (s.Retries > 0) Warn("INI-Directive 'Retries' ignored on -s.");
  if (s.Handshake) Warn("Handshake is not supported for -s.");
  if (s.TransferMode) Warn("Transfer-Mode is not supported for -s.");

  const std::string count = std::to_string(s.SelectionCount);
  for (uint16_t i = 1; i <= s.SelectionCount && i <= kMaxSelections; ++i) {
    const std::string& scmd = s.Selections[i - 1];
    const std::string sentence = BuildSpecialCommand(scmd);
    if (sentence.size() > 3) SendSentence(session, sentence);
    if (s.YesToAll) continue;

    ConsoleLine(" NMEA Messages from GPS on Port COM" + std::to_string(s.Port + 1) + " (SCMD:" + scmd + "[" +
                std::to_string(i) + "/" + count + "]):");
    ConsoleLine(" Keys: [ESC]=END, [Any]=Continue with next SCMD)");
    StdinKeys().DiscardTypeAhead();
    ShowUnitOutput(session);
    if (StdinKeys().ReadKey() == kEscKey) break;
  }
}

}  // namespace trelkin
