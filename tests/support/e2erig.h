// The setting of every end-to-end test: a temporary folder holding a copy of
// the real program and its settings file, optionally a simulated unit on a
// pseudo-terminal whose device the settings file names, and runs of the
// program there with given arguments, standard input and environment.
//
// A run starts in the folder with the database-size variables removed from
// the environment (unless the run sets them), so the machine's environment
// never changes a result. Runs are bounded by runLimit; a run that outlives
// it is killed and its result says so. The unit's transcript is read
// through sim (see simunit.h); Received(n) waits until n sentences from the
// program are in it.
//
//   E2eRig rig;                                  // program and unit
//   ASSERT_TRUE(rig.Start({"--data", sample}));
//   RunResult r = rig.Run({"ba", "out.wpt"});
//
//   E2eRig cli(iniText);                         // program only
//   RunResult r = cli.Run({"-?"});
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/lines.h"
#include "support/process.h"
#include "support/simunit.h"
#include "support/wait.h"

namespace testing_support {

class E2eRig {
 public:
  E2eRig() = default;
  // Installs the program at once, with iniText as its settings file (none
  // when empty).
  explicit E2eRig(const std::string& iniText) { Install(iniText); }
  E2eRig(const E2eRig&) = delete;
  E2eRig& operator=(const E2eRig&) = delete;

  TempDir dir;
  SimUnit sim;
  std::string exe;  // the installed program
  std::chrono::milliseconds runLimit{60000};

  // Copies the program into the folder as trelkin and writes trelkin.ini
  // beside it with iniText unless iniText is empty.
  void Install(const std::string& iniText);
  // Copies the program to path, a path inside the folder (folders made as
  // needed), under any name; no settings file is written.
  void InstallAs(const std::string& path);

  // Starts the unit with simArgs and installs the program with a settings
  // file naming the unit's device (see IniForDevice for general and
  // com1Extra); false if the unit did not start.
  bool Start(const std::vector<std::string>& simArgs = {}, const std::string& general = "",
             const std::string& com1Extra = "");

  // The options of a run: in cwd (default the folder), input then the end
  // of input (nullopt: a pipe left open, for Launch), env added.
  RunOptions Options(const std::vector<std::string>& args, std::optional<std::string> input = std::string(),
                     const std::map<std::string, std::string>& env = {}, const std::string& cwd = "") const;
  RunResult Run(const std::vector<std::string>& args, std::optional<std::string> input = std::string(),
                const std::map<std::string, std::string>& env = {}, const std::string& cwd = "") const;
  // Starts the program with a pipe as standard input, for keys and signals.
  bool Launch(Child& child, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) const;

  // Names in the folder.
  std::set<std::string> Files() const;
  // The folder as the program sees its own location (links resolved), with
  // a final "/".
  std::string RealDir() const;

  // The unit's received sentences once at least n have arrived, or all of
  // them after a few seconds.
  std::vector<std::string> Received(std::size_t n) const;
  bool HasReceived(const std::string& sentence) const;
};

// Waits until the child's output so far contains text.
bool WaitForOutput(Child& child, const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace testing_support
