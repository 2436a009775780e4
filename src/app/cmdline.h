// Command-line parsing and checks, ending with the mass-upload question.
// Fills the command-line fields of RunSettings; a malformed argument ends
// the run through Fail with its code (100 to 121).
#pragma once

#include "base/runsettings.h"

namespace trelkin {

void ParseCommandLine(RunSettings& s, int argc, char** argv);

}  // namespace trelkin
