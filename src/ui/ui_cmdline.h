// The command line of trelkin-ui.
//
// How this works: GNU style: --port N or --port=N (0 or none: a free
// port), --no-browser, --library DIR or --library=DIR, --help, --version.
// Anything else is an error that names the argument and points to --help.
#pragma once

#include <string>
#include <vector>

namespace trelkin {

struct UiOptions {
  int port = 0;
  bool browser = true;
  std::string library;  // empty: the documents folder's Trelkin
  bool help = false;
  bool version = false;
};

// False with error set (one line, without the program's name).
bool ParseUiOptions(const std::vector<std::string>& args, UiOptions& options, std::string& error);

std::string UiUsage();

}  // namespace trelkin
