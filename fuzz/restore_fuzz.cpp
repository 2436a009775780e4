// A restore of any file to a unit on the fake port, in Upload or Parse
// mode, with or without the handshake and embedded descriptions. Every
// sentence that goes out, repaired or not, must carry a valid checksum.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/console.h"
#include "base/runsettings.h"
#include "nmea/linkstate.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "support/fakeport.h"
#include "support/fuzzexit.h"
#include "support/uploadcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  fuzzing::QuietProcess();
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);

  fuzzing::ResetRunState();
  OutputFile output;
  SetReportCleanup({nullptr, [&output] { output.Abandon(); }, [&output] { return output.TakeIoError(); }});
  RunSettings s;
  s.Cmd = Command::R;
  s.WptFile = fuzzing::WriteScratch("restore.wpt", file);
  s.Verbose = (mode & 0x10) ? 9 : 1;
  SetVerbosity(s.Verbose);
  s.Retries = 1;
  if (mode & 0x02) {
    s.SelectionCount = 4;
    s.Selections[0] = "HOME*";
    s.Selections[1] = "#*PARK*";
    s.Selections[2] = "1?";
    s.Selections[3] = "*a";
  }
  s.DescriptionGiven = (mode & 0x04) != 0;
  Session session(s, fuzzing::FakePortLoad("", (mode & 0x08) != 0), fuzzing::FakeClock(), fuzzing::FakeTicks());
  session.output = &output;
  session.link.HandshakeActive = (mode & 0x01) != 0;

  FUZZ_CHECK(output.OpenRead(s.WptFile));
  fuzzing::RunGuarded([&] { RestoreToUnit(session, nullptr); });
  output.Abandon();
  SetReportCleanup({});
  fuzzing::CheckSentSentences(fuzzing::FakePortSent());
  return 0;
}
