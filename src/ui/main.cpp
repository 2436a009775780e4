// trelkin-ui: Trelkin as a local web page.
//
// The run: signals first (Ctrl-C, SIGTERM, a closed console window become a
// quiet request to stop), the options, the secret, the server on the
// loopback address, the address line, the browser; then the main thread
// waits (without waking) for Ctrl-C or the page's Quit, cancels the jobs
// that still run, waits for them, bounded, and stops the server.
#include <cstdio>
#include <string>
#include <vector>

#include "base/gnu_options.h"
#include "base/version.h"
#include "platform/browser.h"
#include "platform/child_process.h"
#include "platform/clock.h"
#include "platform/exe_path.h"
#include "platform/folders.h"
#include "platform/secure_random.h"
#include "platform/user_break.h"
#include "ui/access.h"
#include "ui/server.h"
#include "ui/ui_cmdline.h"
#include "ui/ui_context.h"

namespace {

using namespace trelkin;

constexpr auto kShutdownBound = std::chrono::seconds(10);
constexpr auto kLaunchValid = std::chrono::minutes(2);

void Out(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void Err(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  UiOptions options;
  std::string error;
  if (!ParseUiOptions(args, options, error)) {
    Err("trelkin-ui: " + error + "\nTry 'trelkin-ui --help' for more information.\n");
    return 2;
  }
  if (options.help) {
    Out(UiUsage());
    return 0;
  }
  if (options.version) {
    Out(VersionLine("trelkin-ui") + "\n");
    return 0;
  }

  const ExePath self = FindExePath(argc > 0 ? argv[0] : nullptr);
  Programs programs{ProgramBeside(self.dir, "trelkin"), ProgramBeside(self.dir, "trelkin-gpx")};
  ExePath trelkin = self;
  trelkin.name = "trelkin";

  std::string folder = options.library;
  if (folder.empty()) {
    const std::string documents = DocumentsFolder();
    if (documents.empty()) {
      Err("trelkin-ui: no documents folder found; name the library folder with --library DIR\n");
      return 1;
    }
    folder = JoinPath(documents, "Trelkin");
  }

  std::string secretBytes, launchBytes;
  if (!SecureRandomBytes(32, secretBytes) || !SecureRandomBytes(16, launchBytes)) {
    Err("trelkin-ui: the system gave no random bytes for the secret\n");
    return 1;
  }

  FileStore files;
  SettingsStore settings(trelkin, files);
  Library library(folder, programs.gpx);
  EventHub hub;
  Jobs jobs(programs, library, settings, files, hub);
  UiContext ui{std::string(kProjectVersion), HexText(secretBytes), {}, programs, files, settings, library, hub, jobs};
  const std::string launch = HexText(launchBytes);
  ui.launch.Set(launch, std::chrono::steady_clock::now() + kLaunchValid);

  WebServer server(ui);
  if (!server.Start(options.port, error)) {
    Err("trelkin-ui: " + error + "\n");
    return 1;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
  Out("Trelkin is running at " + base + "?token=" + ui.secret + "\n");
  Out("Press Ctrl-C to stop.\n");
  // The browser's command line is readable by every user of the machine:
  // it carries a code that opens one session, once, instead of the secret.
  if (options.browser && !OpenInBrowser(base + "?launch=" + launch, error)) {
    Err("trelkin-ui: " + error + "; open the address above in your browser.\n");
  }

  while (!UserBreak() && !ui.quit.load()) RealClock().WaitUntil(std::nullopt, false);
  Out("Stopping...\n");
  jobs.Shutdown(kShutdownBound);
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the console signals go to the watcher, and with the
  // guard each of them only asks the program to stop.
  SignalsInit();
  InstallBreakGuard({true, true});
  return Run(argc, argv);
}
