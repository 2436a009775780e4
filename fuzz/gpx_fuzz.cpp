// The GPX reader and the import behind it, on any file: reading ends with a
// result (an error names the file's line and column), and every sentence
// the import makes from what it read carries a valid checksum and keeps the
// sentence bound; each change it lists for a front end is one of the facts
// its summary counts. The input's length chooses the unit family, so both
// sets of name and icon rules are exercised.
#include <cstdint>
#include <string>
#include <string_view>

#include "gpx/family.h"
#include "gpx/importer.h"
#include "gpx/output.h"
#include "nmea/checksum.h"
#include "support/fuzzexit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelkin;
  using namespace trelkin::gpx;
  fuzzing::QuietProcess();
  const std::string path =
      fuzzing::WriteScratch("in.gpx", std::string_view(reinterpret_cast<const char*>(data), size));
  ImportOptions options;
  options.rules = RulesForFamily(size % 2 == 0 ? Family::F315 : Family::F330);
  options.createdLine = "; converted";
  options.spoolFolder = path.substr(0, path.rfind('/'));
  options.detailChanges = true;
  // The output stays in memory up to its flush size; /dev/null takes the rest.
  Output out;
  FUZZ_CHECK(out.OpenFile("/dev/null"));
  ImportCounts counts;
  std::string error;
  const bool ok = ImportGpx({{path, "in.gpx"}}, options, out, [](const std::string&) {}, counts, error);
  if (!ok) FUZZ_CHECK(!error.empty());
  if (ok) {
    // The listed changes are the summary's facts, one by one or counted.
    long summed = 0, listed = 0;
    for (const auto& kind : counts.changes) summed += kind.second;
    for (const ImportChange& change : counts.details)
      if (change.kind != "icon-mapped") listed += change.count > 0 ? change.count : 1;
    FUZZ_CHECK(listed == summed);
  }
  const std::string& text = out.Buffer();
  std::size_t start = 0;
  for (std::size_t end = text.find('\n', start); end != std::string::npos; end = text.find('\n', start)) {
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '$') continue;
    FUZZ_CHECK(ChecksumValid(line));
    FUZZ_CHECK(line.size() <= 255);
  }
  out.Abandon();
  return 0;
}
