// One run of trelkin-gpx: the command line, the conversion, the messages
// on standard error and the exit code (0 done, 1 bad input or a limit
// passed, 2 usage error, 3 export done with damaged sentences skipped).
#pragma once

#include <string>
#include <vector>

namespace trelkin {

int RunGpx(const std::vector<std::string>& args);

}  // namespace trelkin
