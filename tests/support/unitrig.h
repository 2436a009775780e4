// The real program installed in a temporary folder beside a simulated unit
// on a pseudo-terminal: the setting of every end-to-end test that talks to a
// unit. The settings file beside the program names the unit's device.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/simunit.h"

namespace testing_support {

inline bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

inline int Count(const std::vector<std::string>& lines, const std::string& text) {
  int n = 0;
  for (const auto& l : lines) n += l == text;
  return n;
}

struct UnitRig {
  TempDir dir;
  SimUnit sim;
  std::string exe;

  // Starts the unit with simArgs and installs the program; general holds
  // extra [General] lines of its settings file.
  bool Start(const std::vector<std::string>& simArgs = {}, const std::string& general = "") {
    if (!sim.Start(dir, simArgs)) return false;
    exe = InstallTrelkin(dir, IniForDevice(sim.device(), general));
    return true;
  }

  // A run in the folder (or in cwd), without the environment's database size.
  RunOptions Options(const std::vector<std::string>& args, std::optional<std::string> input = std::string(),
                     const std::string& cwd = "") const {
    RunOptions o;
    o.args = args;
    o.cwd = cwd.empty() ? dir.path() : cwd;
    o.unsetEnv = {"TrelkinDBLines", "TRELKINDBLINES"};
    o.input = std::move(input);
    o.timeout = std::chrono::milliseconds(60000);
    return o;
  }

  RunResult Run(const std::vector<std::string>& args, std::optional<std::string> input = std::string(),
                const std::string& cwd = "") const {
    return RunProgram(exe, Options(args, std::move(input), cwd));
  }

  // Started with a pipe as standard input, for keys and signals later.
  bool Launch(Child& child, const std::vector<std::string>& args) const {
    return child.Start(exe, Options(args, std::nullopt));
  }
};

}  // namespace testing_support
