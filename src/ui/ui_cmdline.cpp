/*
 * Reads the arguments once from left to right and stores each value in options as it is met. The
 * first bad argument ends the pass with false and an error, and what was set before it stays set.
 * A repeated option overwrites its earlier value. Help and version only set flags, so the
 * arguments after them are still checked.
 */
#include "ui/ui_cmdline.h"

#include "base/gnu_options.h"

namespace trelkin {

namespace {

bool ParsePort(const std::string& text, int& port) {
  // Five digits at most keep std::stoi from overflowing: 99999 still converts and is then refused
  // by the limit of 65535. Leading zeros count as digits, so 00080 is port 80 but 000080 is
  // refused.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

bool ParseUiOptions(const std::vector<std::string>& args, UiOptions& options, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::size_t eq = arg.find('=');
    // Only an argument that begins with two dashes is split: --port=80 gives the name --port,
    // while a=b stays whole and is reported in full.
    const std::string name = arg.rfind("--", 0) == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
    const bool inlineValue = name.size() != arg.size();
    const auto value = [&](std::string& out) {
      if (inlineValue) {
        out = arg.substr(eq + 1);
        return true;
      }
      if (i + 1 >= args.size()) {
        error = "option '" + name + "' requires an argument";
        return false;
      }
      // Advancing i consumes the next argument whatever it looks like, so "--library --help" names
      // a folder called --help.
      out = args[++i];
      return true;
    };
    if (name == "--port") {
      std::string text;
      if (!value(text)) return false;
      if (!ParsePort(text, options.port)) {
        error = "invalid port '" + text + "': give a number from 0 to 65535";
        return false;
      }
    } else if (name == "--library") {
      if (!value(options.library)) return false;
      // Reached by "--library=" as well as by a separate empty argument.
      if (options.library.empty()) {
        error = "option '--library' requires a folder";
        return false;
      }
    } else if (name == "--no-browser" && !inlineValue) {
      options.browser = false;
    } else if (GnuOptionOf(arg) == GnuOption::Help) {
      options.help = true;
    } else if (GnuOptionOf(arg) == GnuOption::Version) {
      options.version = true;
    } else if (arg.rfind("-", 0) == 0) {
      error = "unrecognized option '" + arg + "'";
      return false;
    } else {
      error = "unexpected argument '" + arg + "'";
      return false;
    }
  }
  return true;
}

std::string UiUsage() {
  return "Usage: trelkin-ui [OPTION]...\n"
         "Serve Trelkin as a web page on this machine and open it in the browser.\n"
         "\n"
         "  --port N        listen on port N of 127.0.0.1 and [::1] (0, the default: a free port)\n"
         "  --no-browser    do not open the browser; open the address printed instead\n"
         "  --library DIR   keep the backups in DIR (default: Trelkin in the documents folder)\n"
         "  --help          show this help and exit\n"
         "  --version       show the version and exit\n"
         "\n"
         "The first line of output is the address with this start's secret; only a browser\n"
         "that opened it may use the page. Ctrl-C or the page's Quit ends the program, after\n"
         "cancelling any job that still runs.\n";
}

}  // namespace trelkin
