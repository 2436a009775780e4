/*
 * Composes an exit message by filling the "{}" marks of the code's table text from left to right;
 * a code without an entry gives an empty text.
 */
#include "base/exit_codes.h"

namespace trelkin {

std::string ExitMessage(ExitCode code, std::initializer_list<std::string_view> args) {
  std::string_view pattern;
  for (const ExitCodeEntry& entry : kExitCodes)
    if (entry.code == code) pattern = entry.message;
  std::string text;
  auto next = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      // A mark without an argument left vanishes, and surplus arguments are ignored.
      if (next != args.end()) text += *next++;
      ++i;
      continue;
    }
    text += pattern[i];
  }
  return text;
}

}  // namespace trelkin
