// trelkin-gpx: GPX exchange for Trelkin backups.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/gpx_run.h"
#include "gpx/output.h"
#include "platform/std_streams.h"

// The console restore is registered right after the streams are set up, so a normal exit runs it.
int main(int argc, char** argv) {
  trelkin::SetUpStandardStreams();
  std::atexit(trelkin::RestoreConsole);
  trelkin::gpx::RemovePendingOutputOnSignals();
  return trelkin::RunGpx(std::vector<std::string>(argv + 1, argv + argc));
}
