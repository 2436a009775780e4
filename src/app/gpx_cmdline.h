// The command line of trelkin-gpx.
//
//   trelkin-gpx export BACKUP [-o OUT.gpx]
//   trelkin-gpx import IN.gpx [IN.gpx ...] [-o OUT] [--unit ID|FAMILY] [--truncate]
//   trelkin-gpx show [--summary] BACKUP [BACKUP ...]
//   trelkin-gpx --help | --version
//
// Options may stand anywhere after the command; "--" ends them, so a file
// whose name begins with "-" can be named. Parsing only: no file is opened.
#pragma once

#include <string>
#include <vector>

namespace trelkin {

struct GpxCommandLine {
  enum class Command { Help, Version, Export, Import, Show } command = Command::Help;
  std::vector<std::string> inputs;
  std::string output;  // empty: standard output
  std::string unit;    // import: type id or family; empty: the 315 family
  bool truncate = false;
  bool summary = false;  // show: the summary of each file only
};

// False with error set (a usage error).
bool ParseGpxCommandLine(const std::vector<std::string>& args, GpxCommandLine& line, std::string& error);
const char* GpxUsage();

}  // namespace trelkin
