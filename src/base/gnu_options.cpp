/*
 * Matches an argument against two exact, case-sensitive spellings and joins a program name and the
 * project version with a blank.
 */
#include "base/gnu_options.h"

#include "base/version.h"

namespace trelkin {

GnuOption GnuOptionOf(std::string_view argument) {
  if (argument == "--help") return GnuOption::Help;
  if (argument == "--version") return GnuOption::Version;
  return GnuOption::None;
}

std::string VersionLine(std::string_view program) {
  return std::string(program) + " " + std::string(kProjectVersion);
}

}  // namespace trelkin
