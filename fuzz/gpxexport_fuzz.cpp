// The export on any file read as a backup: it ends with a GPX file or a
// clear error, never a crash, and a GPX it wrote imports back to sentences
// with valid checksums.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gpx/exporter.h"
#include "gpx/importer.h"
#include "nmea/checksum.h"
#include "support/fuzzexit.h"
#include "support/scratch.h"

namespace {

using fuzzing::ReadFile;
using fuzzing::WriteFile;

// One scratch folder for the process, with the input and the results.
const std::string& Folder() { return fuzzing::ScratchFolder(); }

bool Export(const std::string& in, const std::string& out) {
  trelkin::gpx::Output output;
  if (!output.OpenFile(out)) return false;
  trelkin::gpx::ExportCounts counts;
  std::string error;
  if (!trelkin::gpx::ExportBackup(in, "in", "fuzz", Folder(), output, [](const std::string&) {}, counts, error)) {
    FUZZ_CHECK(!error.empty());
    output.Abandon();
    return false;
  }
  return output.Commit();
}

bool Import(const std::string& in, const std::string& out) {
  trelkin::gpx::ImportOptions options;
  options.createdLine = "; fuzz";
  options.spoolFolder = Folder();
  trelkin::gpx::Output output;
  if (!output.OpenFile(out)) return false;
  trelkin::gpx::ImportCounts counts;
  std::string error;
  if (!trelkin::gpx::ImportGpx({{in, "in"}}, options, output, [](const std::string&) {}, counts, error)) {
    FUZZ_CHECK(!error.empty());
    output.Abandon();
    return false;
  }
  return output.Commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = Folder();
  const std::string input = folder + "/input", gpx = folder + "/export.gpx", back = folder + "/back.wpt";
  WriteFile(input, std::string_view(reinterpret_cast<const char*>(data), size));

  if (Export(input, gpx) && Import(gpx, back)) {
    const std::string sentences = ReadFile(back);
    std::size_t at = 0;
    while (at < sentences.size()) {
      std::size_t end = sentences.find("\r\n", at);
      FUZZ_CHECK(end != std::string::npos);
      const std::string_view line(sentences.data() + at, end - at);
      if (!line.empty() && line[0] == '$') FUZZ_CHECK(trelkin::ChecksumValid(line));
      at = end + 2;
    }
  }
  return 0;
}
