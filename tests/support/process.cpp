/*
 * Runs programs as children with pipes on their standard streams, and provides temporary folders
 * and file reading. Start forks and connects the pipes, Pump moves arrived output into two
 * buffers, and Wait closes the input, pumps until the child ends or the limit passes, and stores
 * the result. Pumping has to go on during the wait, because a child facing a full pipe blocks and
 * would not exit. RunProgram joins these steps for a run without interaction.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testing_support {

namespace {

// Later steps win: the inherited environment, the fixed settings, the removals, then the run's own
// values. A name in both unsetEnv and env therefore ends up set.
std::vector<std::string> BuildEnv(const RunOptions& o) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    // Splits at the first "=", so "A=b=c" keeps the value "b=c".
    auto eq = s.find('=');
    if (eq != std::string::npos) env[s.substr(0, eq)] = s.substr(eq + 1);
  }
  // A settings file in the user's or the system's configuration folders,
  // or one the environment names, would change what every test sees; those
  // folders are empty and no file is named unless a test names its own.
  env["XDG_CONFIG_HOME"] = "/nonexistent/trelkin-test/config";
  env["XDG_CONFIG_DIRS"] = "/nonexistent/trelkin-test/xdg";
  env.erase("TRELKIN_SETTINGS");
  for (const auto& name : o.unsetEnv) env.erase(name);
  for (const auto& [k, v] : o.env) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

// A child that was never waited for is killed and reaped, so a test that fails early leaves no
// process behind.
Child::~Child() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

bool Child::Start(const std::string& program, const RunOptions& o) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) return false;
  std::vector<std::string> env = BuildEnv(o);
  std::vector<std::string> args;
  args.push_back(program);
  args.insert(args.end(), o.args.begin(), o.args.end());
  // These point into the strings of args and env, which must not change until execve. Everything
  // is built before the fork, so the child has nothing to allocate.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    setpgid(0, 0);  // own process group: signals from the test reach only it
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // The child must not keep the write end of its own input, or it would never see the end of
    // that input.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    // Blocked and ignored signals survive an exec, so both are reset; the parent ignores SIGPIPE
    // after its first Start.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    // 126 marks a folder that could not be entered, 127 a program that could not be run. _exit
    // keeps the child from flushing the test's own buffered output.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held the write ends, reading the output would never report its end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  SetNonBlocking(out_);
  SetNonBlocking(err_);
  // Writing to a child that has gone then fails with an error instead of killing the test.
  signal(SIGPIPE, SIG_IGN);
  return true;
}

bool Child::Write(const std::string& bytes) {
  if (in_ < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void Child::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

void Child::Signal(int sig) {
  // Once the child is reaped its number may belong to another process, so nothing is sent.
  if (pid_ > 0 && !waited_) kill(pid_, sig);
}

void Child::Pump(int timeoutMs) {
  pollfd fds[2];
  int n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0) return;
  if (poll(fds, n, timeoutMs) <= 0) return;
  char buf[4096];
  for (int i = 0; i < n; ++i) {
    // A closed write end can be reported as POLLHUP without POLLIN; the read below then returns 0
    // and the descriptor is closed.
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    // A reference, so that setting it to -1 below clears the member and later calls leave it out.
    int& fd = (fds[i].fd == out_) ? out_ : err_;
    std::string& sink = (fds[i].fd == out_) ? outBuf_ : errBuf_;
    // Reads until the pipe is empty. The non-blocking read then fails, which leaves the descriptor
    // open for the next call.
    for (;;) {
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        sink.append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r == 0) {
        close(fd);
        fd = -1;
      }
      break;
    }
  }
}

bool Child::SignalPending(int sig) const {
  // SigPnd holds the signals pending for the thread, ShdPnd those for the
  // process; both are hexadecimal masks with bit sig-1 for signal sig.
  std::istringstream status(ReadFile("/proc/" + std::to_string(pid_) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    // Skips the 7 characters of the label. For SIGINT, number 2, bit 1 is tested, that is mask 2.
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    if (mask & (1ULL << (sig - 1))) return true;
  }
  return false;
}

bool Child::Asleep() const {
  std::error_code ec;
  bool any = false;
  // One entry for each thread, and all must be in state S. If the process is gone the loop has no
  // entries and the answer is false.
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
    // The state follows the command name in parentheses, which may itself
    // hold blanks and parentheses.
    const std::string stat = ReadFile(task.path().string() + "/stat");
    const std::size_t close = stat.rfind(") ");
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S') return false;
    any = true;
  }
  return any;
}

std::string Child::OutputSoFar() {
  Pump(0);
  return outBuf_;
}

RunResult Child::Wait(std::chrono::milliseconds limit) {
  // The child can be reaped only once, so further calls return the stored result.
  if (waited_) return result_;
  // A program reading to the end of its input would otherwise wait until the limit.
  CloseInput();
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool exited = false;
  while (!exited) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      result_.timedOut = true;
      // The negative number addresses the group made in Start, so grandchildren in it are killed
      // too. The second call covers a child that has not yet made its group.
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      exited = true;
      break;
    }
    Pump(20);
  }
  // Drain what is left (a grandchild may hold the pipes; bound the wait).
  auto drainEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while ((out_ >= 0 || err_ >= 0) && std::chrono::steady_clock::now() < drainEnd) Pump(20);
  waited_ = true;
  if (WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  result_.out = outBuf_;
  result_.err = errBuf_;
  return result_;
}

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  Child child;
  if (!child.Start(program, options)) throw std::runtime_error("cannot start " + program);
  if (options.input) child.Write(*options.input);
  child.CloseInput();
  return child.Wait(options.timeout);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "trelkin-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The form with an error code does not throw on a failed removal, as suits a destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, const std::string& content) const {
  std::ofstream f(File(name), std::ios::binary);
  f << content;
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(File(name)); }

bool TempDir::Exists(const std::string& name) const {
  struct stat st;
  // lstat looks at the link itself, so a dangling link counts as present.
  return lstat(File(name).c_str(), &st) == 0;
}

bool TempDir::HasDotFile() const {
  for (const auto& e : std::filesystem::directory_iterator(path_))
    if (e.path().filename().string()[0] == '.') return true;
  return false;
}

// A file that cannot be opened gives an empty string, which SignalPending and Asleep turn into
// false for a vanished process.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testing_support
