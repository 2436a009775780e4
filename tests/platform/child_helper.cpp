// A small program for the child-process tests: what it does is chosen by
// its first argument.
//   args, env, echo  as child_modes.h says
//   fds            prints the descriptors it holds above standard errors
//   events N       writes N event lines to TRELKIN_EVENTS, then waits on
//                  TRELKIN_LIFELINE: exits 3 at its end, 4 for a byte
//   term           waits; exits 2 on SIGTERM
//   parent FILE    starts "watch FILE" with a lifeline and its console in a
//                  file, says "started", then waits for its standard input
//   watch FILE     waits on its lifeline, then writes "lifeline end" to its
//                  console and to FILE, with whether the console took it
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "child_modes.h"
#include "platform/child_process.h"

namespace {

int FdOf(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || std::strncmp(value, "fd:", 3) != 0) return -1;
  return std::atoi(value + 3);
}

// 3 at the lifeline's end, 4 for a byte on it.
int WaitOnLifeline() {
  const int fd = FdOf("TRELKIN_LIFELINE");
  if (fd < 0) return 1;
  char byte = 0;
  const ssize_t n = read(fd, &byte, 1);
  return n == 1 ? 4 : 3;
}

void OnTerm(int) { _exit(2); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::string mode = argv[1];
  int code = 0;
  if (trelkin::child_test::PlainMode(argc, argv, code)) return code;
  if (mode == "fds") {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return 1;
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
      const int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != own) std::cout << fd << "\n";
    }
    closedir(dir);
    return 0;
  }
  if (mode == "events" && argc > 2) {
    const int fd = FdOf("TRELKIN_EVENTS");
    if (fd < 0) return 1;
    for (int i = 0; i < std::atoi(argv[2]); ++i) {
      const std::string line = "{\"event\":\"progress\",\"count\":" + std::to_string(i + 1) + "}\n";
      if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    }
    close(fd);
    return WaitOnLifeline();
  }
  if (mode == "term") {
    signal(SIGTERM, OnTerm);
    std::cout << "waiting" << std::endl;
    while (true) pause();
  }
  if (mode == "parent" && argc > 2) {
    trelkin::ChildStart start;
    start.program = "/proc/self/exe";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    start.program.assign(self, static_cast<std::size_t>(n));
    start.arguments = {"watch", argv[2]};
    start.lifeline = true;
    start.consoleFile = true;
    std::string error;
    auto child = trelkin::StartChild(start, error);
    if (!child) return 1;
    std::cout << "started" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    return 0;
  }
  if (mode == "watch" && argc > 2) {
    WaitOnLifeline();
    // As trelkin takes it: a console that went away is a failed write.
    signal(SIGPIPE, SIG_IGN);
    const bool written = write(STDOUT_FILENO, "lifeline end\n", 13) == 13;
    std::ofstream(argv[2]) << "lifeline end\n" << (written ? "console written\n" : "console failed\n");
    return 0;
  }
  return 1;
}
