// A throw-away wine prefix for the tests that run the Windows build beside
// this one: made once per test program (scripts/wine-prefix.sh; making one
// takes seconds), its server stopped and its folder removed at the end.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "support/process.h"

namespace testing_support {

// The wine program, found along PATH as a shell would.
inline std::string Wine() {
  std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin");
  std::string folder;
  while (std::getline(path, folder, ':')) {
    const std::string candidate = folder + "/wine";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/bin/wine";
}

class WinePrefix {
 public:
  // withCom1: wine opens com1() for COM1, a path the test points at a
  // unit's pseudo-terminal before each run.
  explicit WinePrefix(bool withCom1 = false) : path_(home_.File("wine")) {
    RunOptions o;
    o.args = {std::string(TRELKIN_SOURCE_DIR) + "/scripts/wine-prefix.sh", path_};
    if (withCom1) o.args.push_back(com1());
    o.timeout = std::chrono::milliseconds(180000);
    const RunResult made = RunProgram("/bin/bash", o);
    ready_ = made.exitCode == 0;
    if (!ready_) std::fprintf(stderr, "wine prefix: %s%s\n", made.out.c_str(), made.err.c_str());
  }
  ~WinePrefix() {
    RunOptions o;
    o.args = {"-k"};
    o.env = {{"WINEPREFIX", path_}};
    RunProgram(Wine() + "server", o);
  }
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  bool ready() const { return ready_; }
  const std::string& path() const { return path_; }
  std::string com1() const { return home_.File("com1"); }
  // The environment of a program run in this prefix.
  std::map<std::string, std::string> Env() const {
    return {{"WINEPREFIX", path_}, {"WINEDEBUG", "-all"}, {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  }

 private:
  TempDir home_;
  std::string path_;
  bool ready_ = false;
};

}  // namespace testing_support
