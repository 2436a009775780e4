// Keys from a real terminal: the question reads one key without echo and
// without Enter, and the terminal's modes come back however the run ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "cli_helpers.h"

using namespace cli_test;

namespace {

// The program with a pseudo-terminal as its controlling terminal and
// standard input; standard output and error go to a pipe.
class OnTerminal {
 public:
  OnTerminal(const E2eRig& t, const std::vector<std::string>& args) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slaveName = ptsname(master_);
    slave_ = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    int out[2];
    if (slave_ < 0 || tcgetattr(slave_, &initial_) != 0 || pipe(out) != 0) return;
    std::vector<std::string> argv = {t.exe};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int tty = open(slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
      dup2(tty, 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      unsetenv("TrelkinDBLines");
      unsetenv("TRELKINDBLINES");
      if (chdir(t.dir.path().c_str()) != 0) _exit(126);
      std::vector<char*> cargv;
      for (auto& a : argv) cargv.push_back(a.data());
      cargv.push_back(nullptr);
      execv(cargv[0], cargv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~OnTerminal() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, slave_, out_})
      if (fd >= 0) close(fd);
  }
  bool started() const { return pid_ > 0 && out_ >= 0; }

  // The terminal's modes before the program started.
  const termios& InitialModes() const { return initial_; }
  termios Modes() const {
    termios m{};
    tcgetattr(slave_, &m);
    return m;
  }
  // Waits until the program has switched the terminal to key input.
  bool WaitForKeyMode() const {
    return testing_support::Eventually([&] { return (Modes().c_lflag & ECHO) == 0; }, std::chrono::seconds(5));
  }
  void Type(const std::string& keys) const { ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  // What the terminal itself shows (its echo), without waiting.
  std::string Echoed() const {
    std::string text;
    pollfd p{master_, POLLIN, 0};
    char buffer[256];
    while (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  RunResult Finish() {
    RunResult r;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
  }

 private:
  int master_ = -1, slave_ = -1, out_ = -1;
  termios initial_{};
  pid_t pid_ = -1;
  bool waited_ = false;
};

const std::string kQuestion =
    "ERROR: DB Section specified but no Waypoint Description given on Command Line.\n"
    " Continue risking unwanted mass upload ? [y/N] ";

}  // namespace

TEST(CliTerminal, OneKeyWithoutEchoThenTheModesComeBack) {
  E2eRig t(Ini());
  OnTerminal run(t, {"r", "NOFILE.WPT", "-sHOME"});
  ASSERT_TRUE(run.started());
  const termios before = run.InitialModes();
  ASSERT_TRUE(run.WaitForKeyMode());
  EXPECT_EQ(run.Modes().c_lflag & ICANON, 0u);
  EXPECT_NE(run.Modes().c_lflag & ISIG, 0u);  // Ctrl-C still raises its signal
  run.Type("y");                               // no Enter needed
  RunResult r = run.Finish();
  EXPECT_EQ(r.exitCode, 130);
  EXPECT_EQ(r.out, kBanner + kQuestion + "Yes.\n" + Fatal("Input-File NOFILE.WPT not found."));
  EXPECT_EQ(run.Echoed(), "");
  const termios after = run.Modes();
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST(CliTerminal, ConsoleBreakAtTheQuestionRestoresTheTerminal) {
  E2eRig t(Ini());
  OnTerminal run(t, {"r", "NOFILE.WPT", "-sHOME"});
  ASSERT_TRUE(run.started());
  const termios before = run.InitialModes();
  ASSERT_TRUE(run.WaitForKeyMode());
  run.Type("\x03");  // Ctrl-C: no guard is installed yet at the question
  RunResult r = run.Finish();
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(r.out, kBanner + kQuestion);
  EXPECT_EQ(run.Modes().c_lflag, before.c_lflag);
}
