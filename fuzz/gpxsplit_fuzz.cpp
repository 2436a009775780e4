// Reading a track on several threads gives exactly what one thread gives,
// on any file: the same result, error text, warnings, counts and output
// bytes. The input's length chooses the piece size, down to one byte, so
// that pieces start at every kind of place.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpx/family.h"
#include "gpx/importer.h"
#include "gpx/output.h"
#include "platform/files.h"
#include "support/fuzzexit.h"

namespace {

struct Result {
  bool ok = false;
  std::string error, out;
  std::vector<std::string> warnings;
  trelkin::gpx::ImportCounts counts;
};

Result Run(const std::string& in, const std::string& outPath, const trelkin::gpx::ReadTuning& reading) {
  using namespace trelkin::gpx;
  ImportOptions options;
  options.rules = RulesForFamily(Family::F315);
  options.createdLine = "; converted";
  options.spoolFolder = in.substr(0, in.rfind('/'));
  options.reading = reading;
  Result r;
  Output out;
  FUZZ_CHECK(out.OpenFile(outPath));
  r.ok = ImportGpx({{in, "in.gpx"}}, options, out, [&](const std::string& w) { r.warnings.push_back(w); }, r.counts,
                   r.error);
  if (r.ok && out.Commit()) {
    int64_t size = 0;
    const int fd = trelkin::OpenForReading(outPath);
    FUZZ_CHECK(fd >= 0 && trelkin::RegularFileSize(fd, size));
    trelkin::CloseFile(fd);
    FUZZ_CHECK(trelkin::ReadAt(outPath, 0, static_cast<std::size_t>(size), r.out));
  } else {
    out.Abandon();
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::QuietProcess();
  const std::string in =
      fuzzing::WriteScratch("in.gpx", std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string folder = in.substr(0, in.rfind('/'));
  trelkin::gpx::ReadTuning alone;
  alone.split = false;
  trelkin::gpx::ReadTuning split;
  split.splitFrom = 0;
  split.piece = 1 + size % 61;
  split.workers = 1 + size % 3;
  const Result one = Run(in, folder + "/one.wpt", alone);
  const Result many = Run(in, folder + "/many.wpt", split);
  FUZZ_CHECK(many.ok == one.ok);
  FUZZ_CHECK(many.error == one.error);
  FUZZ_CHECK(many.warnings == one.warnings);
  FUZZ_CHECK(many.out == one.out);
  FUZZ_CHECK(many.counts.trackPoints == one.counts.trackPoints);
  FUZZ_CHECK(many.counts.changes == one.counts.changes);
  return 0;
}
