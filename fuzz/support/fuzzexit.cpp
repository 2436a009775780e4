#include "support/fuzzexit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/exithooks.h"

// These three replace the program's exit module: a fuzz target links this
// object, so the archive member holding the real ones is never pulled in.
namespace trelkin {

void RegisterExitHook(ExitHook) {}
void RunExitHooks() {}
[[noreturn]] void Terminate(int code) {
  std::fflush(stdout);
  throw fuzzing::FuzzExit{code};
}

}  // namespace trelkin

namespace fuzzing {

namespace {
std::string gScratch;
}

void QuietProcess() {
  if (!gScratch.empty()) return;
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (std::getenv("FUZZ_SHOW_OUTPUT") == nullptr) dup2(null, STDOUT_FILENO);
    close(null);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trelkin-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  gScratch = pattern;
  if (chdir(gScratch.c_str()) != 0) std::abort();
  // The folder goes when the run ends normally (a failing input ends it
  // otherwise, and then what it wrote may help).
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(gScratch, ec);
  });
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  const std::string path = gScratch + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
  return path;
}


}  // namespace fuzzing

namespace fuzzing {

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace fuzzing
