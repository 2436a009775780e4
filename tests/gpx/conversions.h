// Whole conversions through the library for the tests: a backup or GPX
// files written into a temporary folder, converted into a file there, and
// what came out (result, output, error, warnings, counts).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpx/exporter.h"
#include "gpx/importer.h"
#include "support/process.h"

namespace trelkin::gpx {

using testing_support::TempDir;

// Runs one conversion at a time inside the caller's TempDir and gathers what a test may check.
// Export and Import write their input there under fixed names, open the output, let the library
// fill it, then commit it on success or abandon it on failure. The output is read back either way,
// so a test judges failure by ok and error and asks the folder whether a file exists.
struct Outcome {
  bool ok = false;
  std::string out, error;
  std::vector<std::string> warnings;
  ExportCounts exported;
  ImportCounts imported;
};

inline Outcome Export(const TempDir& dir, const std::string& backup) {
  dir.Write("in.wpt", backup);
  Outcome r;
  Output out;
  EXPECT_TRUE(out.OpenFile(dir.File("out.gpx")));
  r.ok = ExportBackup(dir.File("in.wpt"), "in.wpt", "test", dir.path(), out,
                      [&](const std::string& w) { r.warnings.push_back(w); }, r.exported, r.error);
  if (r.ok) {
    EXPECT_TRUE(out.Commit());
  } else {
    out.Abandon();
  }
  r.out = dir.Read("out.gpx");
  return r;
}

inline Outcome Import(const TempDir& dir, const std::vector<std::string>& gpx, const std::string& unit = "",
                      bool truncate = false, const ReadTuning& reading = ReadTuning()) {
  std::vector<ImportInput> inputs;
  // The names number the inputs in order, so a message beginning with in1.gpx is about the second
  // string passed.
  for (std::size_t i = 0; i < gpx.size(); ++i) {
    const std::string name = "in" + std::to_string(i) + ".gpx";
    dir.Write(name, gpx[i]);
    inputs.push_back({dir.File(name), name});
  }
  ImportOptions o;
  // A unit text must be one ParseUnit accepts, as its result is dereferenced directly.
  o.rules = unit.empty() ? RulesForFamily(Family::F315) : *ParseUnit(unit);
  o.truncate = truncate;
  o.createdLine = "; created";
  o.spoolFolder = dir.path();
  o.reading = reading;
  Outcome r;
  Output out;
  EXPECT_TRUE(out.OpenFile(dir.File("out.wpt")));
  r.ok = ImportGpx(inputs, o, out, [&](const std::string& w) { r.warnings.push_back(w); }, r.imported, r.error);
  if (r.ok) {
    EXPECT_TRUE(out.Commit());
  } else {
    out.Abandon();
  }
  r.out = dir.Read("out.wpt");
  return r;
}

}  // namespace trelkin::gpx
