// The two options that every Trelkin program answers as GNU programs do.
//
// How this works: "--help" prints the program's usage text on standard
// output and "--version" one line, the program's name and the project's
// version ("trelkin 1.0.0"); either ends the program with exit code 0.
// Only these two whole arguments are recognised: "--HELP", "--help=x" or
// "--versions" are whatever the program makes of them otherwise. Each
// program decides where on its command line it looks for them; this
// module only names them and composes the version line.
#pragma once

#include <string>
#include <string_view>

namespace trelkin {

enum class GnuOption { None, Help, Version };

// Which of the two options argument is, if either.
GnuOption GnuOptionOf(std::string_view argument);

// "<program> <project version>", without a line end.
std::string VersionLine(std::string_view program);

}  // namespace trelkin
