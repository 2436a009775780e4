#include "operations/monitor.h"

#include <optional>
#include <string>

#include "driver/console.h"
#include "driver/runsettings.h"
#include "nmea/checksum.h"
#include "nmea/sender.h"
#include "pcservices/keys.h"
#include "pcservices/serial.h"
#include "pcservices/wait.h"

namespace trelkin {

namespace {

constexpr uint8_t kEscKey = 27;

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
void ShowUnitOutput() {
  ComWakeFor(RxWake::AnyByte);
  while (!KeyPressed()) {
    if (ComCharReady()) {
      ConsoleWriteRaw(std::string(1, static_cast<char>(ComGetChar())));
    } else if (ComReceptionEnded()) {
      // The device is gone and nothing is left to show: only a key can
      // end this pass, and ReadKey blocks for it.
      return;
    } else {
      WaitForEvent(std::nullopt, true);
    }
  }
}

}  // namespace

void SpecialCommandMonitor() {
  const RunSettings& s = Settings();
  if (s.SelectionCount == 0) Report("No SCMD specified for special command", 150);
  if (s.Retries > 0) Report("INI-Directive 'Retries' ignored on -s.", 0);
  if (s.Handshake) Report("Handshake is not supported for -s.", 0);
  if (s.TransferMode) Report("Transfer-Mode is not supported for -s.", 0);

  const std::string count = std::to_string(s.SelectionCount);
  for (uint16_t i = 1; i <= s.SelectionCount && i <= kMaxSelections; ++i) {
    const std::string& scmd = s.Selections[i - 1];
    const std::string sentence = BuildSpecialCommand(scmd);
    if (sentence.size() > 3) SendSentence(sentence);
    if (s.YesToAll) continue;

    ConsoleLine(" NMEA Messages from GPS on Port COM" + std::to_string(s.Port + 1) + " (SCMD:" + scmd + "[" +
                std::to_string(i) + "/" + count + "]):");
    ConsoleLine(" Keys: [ESC]=END, [Any]=Continue with next SCMD)");
    DiscardTypeAhead();
    ShowUnitOutput();
    if (ReadKey() == kEscKey) break;
  }
}

}  // namespace trelkin
