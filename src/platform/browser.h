// Opening an address in the user's web browser.
//
// How this works: the desktop's own opener is asked (xdg-open on POSIX
// desktops, the shell's ShellExecuteW on Windows), which starts the browser
// the user chose or hands the address to the one that runs. The opener is
// started directly with the address as its one argument, never through a
// shell, with nothing of this program's terminal or descriptors, in a
// process group of its own so that a Ctrl-C meant for this program leaves
// the browser alone. Whatever the opener's command line holds may be seen
// by other users of the machine: pass no secret in the address.
#pragma once

#include <string>

namespace trelkin {

// False with error set when no opener could be started.
bool OpenInBrowser(const std::string& url, std::string& error);

}  // namespace trelkin
