// Command-line parsing and checks, ending with the mass-upload question.
// Fills the command-line fields of RunSettings; a malformed argument ends
// the run through Report with its code (100 to 121).
#pragma once

namespace trelkin {

void ParseCommandLine(int argc, char** argv);

}  // namespace trelkin
