// The modes of the child-process tests' helper programs that need nothing
// of the system, the same on both platforms.
#pragma once

#include <cstdlib>
#include <iostream>
#include <string>

namespace trelkin::child_test {

// The helper's plain modes: true (with the exit code) when mode is one.
//   args ...     each further argument on a line of its own
//   env NAME...  NAME=value for each, or NAME unset
//   echo         standard input to standard output, "done" to errors
inline bool PlainMode(int argc, char** argv, int& code) {
  const std::string mode = argv[1];
  code = 0;
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::cout << argv[i] << "\n";
  } else if (mode == "env") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::cout << argv[i] << (value != nullptr ? std::string("=") + value : std::string(" unset")) << "\n";
    }
  } else if (mode == "echo") {
    std::cout << std::cin.rdbuf();
    std::cerr << "done\n";
  } else {
    return false;
  }
  return true;
}

}  // namespace trelkin::child_test
