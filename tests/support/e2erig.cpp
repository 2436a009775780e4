/*
 * Places a copy of the built program in a temporary folder and runs it there, with or without a
 * simulated unit. Start brings the unit up before it installs, because the settings file has to
 * name the unit's device. Run and Launch share Options: Run waits for the result, while Launch
 * hands the running child to the caller.
 */
#include "support/e2erig.h"

#include <filesystem>

namespace testing_support {

void E2eRig::Install(const std::string& iniText) {
  InstallAs("trelkin");
  if (!iniText.empty()) dir.Write("trelkin.ini", iniText);
}

void E2eRig::InstallAs(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path target = dir.File(path);
  fs::create_directories(target.parent_path());
  fs::copy_file(TRELKIN_BINARY, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all);
  // Later runs use the latest copy installed.
  exe = target.string();
}

bool E2eRig::Start(const std::vector<std::string>& simArgs, const std::string& general,
                   const std::string& com1Extra) {
  if (!sim.Start(dir, simArgs)) return false;
  Install(IniForDevice(sim.device(), general, com1Extra));
  return true;
}

RunOptions E2eRig::Options(const std::vector<std::string>& args, std::optional<std::string> input,
                           const std::map<std::string, std::string>& env, const std::string& cwd) const {
  RunOptions o;
  o.args = args;
  o.cwd = cwd.empty() ? dir.path() : cwd;
  o.env = env;
  // BuildEnv removes these names before it applies env, so a run that sets one of them still gets
  // its value.
  o.unsetEnv = {"TrelkinDBLines", "TRELKINDBLINES"};
  o.input = std::move(input);
  o.timeout = runLimit;
  return o;
}

RunResult E2eRig::Run(const std::vector<std::string>& args, std::optional<std::string> input,
                      const std::map<std::string, std::string>& env, const std::string& cwd) const {
  return RunProgram(exe, Options(args, std::move(input), env, cwd));
}

bool E2eRig::Launch(Child& child, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env) const {
  return child.Start(exe, Options(args, std::nullopt, env));
}

std::set<std::string> E2eRig::Files() const {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
  return names;
}

std::string E2eRig::RealDir() const { return std::filesystem::canonical(dir.path()).string() + "/"; }

std::vector<std::string> E2eRig::Received(std::size_t n) const {
  // The outcome of the wait is ignored on purpose: after a time-out the shorter list is returned,
  // and the caller's comparison shows what did arrive.
  Eventually([&] { return sim.Received().size() >= n; }, std::chrono::milliseconds(3000));
  return sim.Received();
}

bool E2eRig::HasReceived(const std::string& sentence) const { return Count(sim.Received(), sentence) > 0; }

bool WaitForOutput(Child& child, const std::string& text, std::chrono::milliseconds limit) {
  return Eventually([&] { return child.OutputSoFar().find(text) != std::string::npos; }, limit);
}

}  // namespace testing_support
