// What to do after a job failed, in plain words, by trelkin's exit code.
//
// How this works: the program's own message says what went wrong; the hint
// says what the user can do about it, for the codes a user meets with a
// unit on a cable (no answer, a line that stops or garbles, the unit left
// in a mode, a file that cannot be written, a settings file with an error).
// The device hint lines that trelkin reports after a failed open come first
// where there are any, since they name the devices and groups concerned;
// each part is a line of its own. A run that ended well, or that the user
// cancelled, needs no hint.
#pragma once

#include <string>
#include <vector>

namespace trelkin {

// deviceHints: the "hint" events of the run.
std::string HintFor(int exitCode, bool normalEnd, const std::vector<std::string>& deviceHints);

}  // namespace trelkin
