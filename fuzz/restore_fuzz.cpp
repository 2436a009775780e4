// A restore of any file to a unit on the fake port, in Upload or Parse
// mode, with or without the handshake and embedded descriptions. Every
// sentence that goes out, repaired or not, must carry a valid checksum.
// With an event stream, the plan made ahead of the upload must foretell
// each list's sentences: a finished upload sends exactly the planned ones.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/console.h"
#include "base/events.h"
#include "base/runsettings.h"
#include "nmea/linkstate.h"
#include "operations/outputfile.h"
#include "operations/restore.h"
#include "support/fakeport.h"
#include "support/fuzzexit.h"
#include "support/uploadcheck.h"

namespace {

struct Recorder : trelkin::EventSink {
  explicit Recorder(std::vector<std::string>& l) : lines(l) {}
  bool Write(std::string_view line) override {
    lines.emplace_back(line);
    return true;
  }
  std::vector<std::string>& lines;
};

// The number after "key": in line, -1 when it has none.
long Number(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::stol(line.substr(at + key.size() + 3));
}

// Each list's planned total against its progress lines.
void CheckPlan(const std::vector<std::string>& lines, bool finished) {
  if (lines.empty() || lines[0].rfind("{\"event\":\"plan\"", 0) != 0) return;
  for (const std::string list : {"waypoints", "routes", "track", "other"}) {
    const long planned = std::max(0L, Number(lines[0], list));
    long sent = 0;
    for (const std::string& line : lines)
      if (line.rfind("{\"event\":\"progress\",\"list\":\"" + list + "\"", 0) == 0) {
        FUZZ_CHECK(Number(line, "count") == ++sent);
        FUZZ_CHECK(Number(line, "total") == planned);
      }
    FUZZ_CHECK(finished ? sent == planned : sent <= planned);
  }
}

}  // namespace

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

  std::vector<std::string> lines;
  std::unique_ptr<RunEvents> events;
  if (mode & 0x20) {
    events = std::make_unique<RunEvents>(std::make_unique<Recorder>(lines));
    session.events = events.get();
  }

  FUZZ_CHECK(output.OpenRead(s.WptFile));
  const int code = fuzzing::RunGuarded([&] { RestoreToUnit(session, nullptr); });
  CheckPlan(lines, code == -1);
  output.Abandon();
  SetReportCleanup({});
  fuzzing::CheckSentSentences(fuzzing::FakePortSent());
  return 0;
}
