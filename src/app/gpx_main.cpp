// trelkin-gpx: GPX exchange for Trelkin backups.
#include <string>
#include <vector>

#include "app/gpx_run.h"
#include "gpx/output.h"

int main(int argc, char** argv) {
  trelkin::gpx::RemovePendingOutputOnSignals();
  return trelkin::RunGpx(std::vector<std::string>(argv + 1, argv + argc));
}
