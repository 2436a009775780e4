// The comparison of a restore's check on any sentences the unit may send.
// The input's first byte chooses the unit's type id; its lines, up to a
// line "=", are what was sent, the lines after it what the unit sent back,
// each made a sentence with a valid checksum. Whatever they hold: every
// item sent is counted once as equal, differing or missing, a differing
// item names at least one field, and a list compared with itself is found
// equal throughout with nothing extra.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpx/family.h"
#include "nmea/checksum.h"
#include "operations/comparison.h"
#include "support/fuzzexit.h"

namespace {

using namespace trelkin;

constexpr BackupKind kLists[] = {BackupKind::Waypoints, BackupKind::Routes, BackupKind::Track};

void CheckCounts(const CheckReport& report) {
  for (const BackupKind list : kLists) {
    const CheckTally& t = report.Of(list);
    FUZZ_CHECK(t.equal >= 0 && t.differ >= 0 && t.missing >= 0 && t.extra >= 0);
    int64_t differing = 0, items = 0;
    for (const CheckItem& item : report.items) {
      if (item.list != list) continue;
      ++items;
      FUZZ_CHECK((item.status == ItemStatus::Differs) == !item.fields.empty());
      differing += item.status == ItemStatus::Differs ? 1 : 0;
    }
    FUZZ_CHECK(differing == t.differ);
    // Track points of the same result share an item; every other item is one.
    if (list != BackupKind::Track) FUZZ_CHECK(items == static_cast<int64_t>(t.equal) + t.differ + t.missing);
    else FUZZ_CHECK(items <= static_cast<int64_t>(t.equal) + t.differ + t.missing);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const gpx::UnitRules rules = gpx::RulesForTypeId(data[0]);
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  ListSentences sent, unit;
  bool sending = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line == "=") {
      sending = false;
      continue;
    }
    // A sentence as long as the receiver keeps, with the digits it would have.
    if (line.size() < 2 || line.size() > 250 || line[0] != '$' || line.find('*') != std::string_view::npos) continue;
    const std::string sentence = WithChecksum(std::string(line) + "*");
    (sending ? sent : unit).AddSentence(sentence);
  }

  CheckReport report, self;
  for (const BackupKind list : kLists) {
    CompareList(list, sent.Of(list), unit.Of(list), rules, report);
    CompareList(list, sent.Of(list), sent.Of(list), rules, self);
  }
  CheckCounts(report);
  CheckCounts(self);
  FUZZ_CHECK(self.Faults() == 0);
  for (const CheckTally& t : self.tallies) FUZZ_CHECK(t.differ == 0 && t.missing == 0 && t.extra == 0);
  return 0;
}
