// trelkin-peakrss PROGRAM ARGS...: runs the program and writes its peak
// resident size in kB ("PEAK_KB n") to standard error, then exits with the
// program's exit code (255 when it did not exit normally).
//
// The kernel counts a process's memory from before its exec in that peak,
// so a test that spawns the measured program itself would measure its own
// size as well. This launcher stays small and measures from outside.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: trelkin-peakrss PROGRAM ARGS...\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 255;
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 255;
  std::fprintf(stderr, "PEAK_KB %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
