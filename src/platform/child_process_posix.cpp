#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/spawn_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

namespace trelkin {

namespace {

// The child's descriptors: standard input, output and errors, then the
// events pipe and the lifeline, each at a fixed number.
constexpr int kFirstExtra = 3;
// Pipe ends are moved to this number or above before the start, so that
// none of them sits where the child's descriptors must go.
constexpr int kAboveChildNumbers = 10;

struct Pipe {
  int read = -1;
  int write = -1;
};

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

bool MakePipe(Pipe& pipe) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

// Moves fd above the numbers the child's descriptors take.
bool MoveUp(int& fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kAboveChildNumbers);
  if (moved < 0) return false;
  close(fd);
  fd = moved;
  return true;
}

// A file for reading and writing that no folder names: the temporary
// folder's own kind where the system has it, else a fresh name unlinked
// at once.
int UnnamedFile() {
  const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
  const int unnamed = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) return unnamed;
#endif
  std::string name = JoinPath(folder, "trelkin-console-XXXXXX");
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

bool Named(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

std::vector<std::string> ChildEnvironment(const ChildStart& start,
                                          const std::vector<std::pair<std::string, std::string>>& handed) {
  std::vector<std::pair<std::string, std::string>> set = start.environment;
  set.insert(set.end(), handed.begin(), handed.end());
  // A front end's own pipes never reach a child that was not given them.
  const char* ours[] = {"TRELKIN_EVENTS", "TRELKIN_LIFELINE"};
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& [name, value] : set) replaced = replaced || Named(*entry, name);
    for (const char* name : ours) replaced = replaced || Named(*entry, name);
    if (!replaced) env.emplace_back(*entry);
  }
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  return env;
}

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, int input, int output, int errors, int events, int lifeline, int console)
      : pid_(pid),
        input_(input),
        output_(output),
        errors_(errors),
        events_(events),
        lifeline_(lifeline),
        console_(console) {
    reaper_ = std::thread([this] { Reap(); });
  }

  ~PosixChild() override {
    Kill();
    reaper_.join();
    CloseFd(input_);
    CloseFd(output_);
    CloseFd(errors_);
    CloseFd(events_);
    CloseFd(lifeline_);
    CloseFd(console_);
  }

  bool WriteInput(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(inputMutex_);
    return input_ >= 0 && WriteAll(input_, bytes);
  }

  void CloseInput() override {
    std::lock_guard<std::mutex> lock(inputMutex_);
    CloseFd(input_);
  }

  long long Read(ChildStream stream, char* data, std::size_t size) override {
    if (console_ >= 0 && stream != ChildStream::Events) return 0;
    const int fd = stream == ChildStream::Output ? output_ : stream == ChildStream::Errors ? errors_ : events_;
    return fd < 0 ? -1 : ReadSome(fd, data, size);
  }

  std::string ConsoleTail(std::size_t most) override {
    struct stat st {};
    if (console_ < 0 || fstat(console_, &st) != 0) return "";
    const auto size = static_cast<std::size_t>(st.st_size);
    std::string tail(std::min(size, most), '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
      const long long n = ReadSomeAt(console_, static_cast<int64_t>(size - tail.size() + got), tail.data() + got,
                                     tail.size() - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    tail.resize(got);
    return tail;
  }

  void Break() override { Signal(SIGTERM); }
  void Kill() override { Signal(SIGKILL); }

  bool WaitUntil(std::optional<SteadyTime> deadline, ChildExit& exit) override {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ended = [this] { return reaped_; };
    if (deadline) {
      if (!ended_.wait_until(lock, *deadline, ended)) return false;
    } else {
      ended_.wait(lock, ended);
    }
    exit = exit_;
    return true;
  }

 private:
  // The child stays a zombie until it is reaped under the lock, so a signal
  // sent under the lock never reaches a process that reused its number.
  void Signal(int sig) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!reaped_) kill(-pid_, sig);
  }

  void Reap() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      exit_.normal = true;
      exit_.code = WEXITSTATUS(status);
    } else {
      exit_.normal = false;
      exit_.code = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    reaped_ = true;
    ended_.notify_all();
  }

  const pid_t pid_;
  int input_, output_, errors_, events_, lifeline_, console_;
  std::mutex inputMutex_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool reaped_ = false;
  ChildExit exit_;
  std::thread reaper_;
};

// Closes every pipe end on every path out of StartChild.
struct Pipes {
  Pipe input, output, errors, events, lifeline;
  int console = -1;
  ~Pipes() {
    for (Pipe* p : {&input, &output, &errors, &events, &lifeline}) {
      CloseFd(p->read);
      CloseFd(p->write);
    }
    CloseFd(console);
  }
};

std::string Failed(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

std::unique_ptr<ChildProcess> StartChild(const ChildStart& start, std::string& error) {
  // A child that stops reading its input makes a write fail, instead of
  // sending a signal that would end this program.
  static std::once_flag ignorePipeSignal;
  std::call_once(ignorePipeSignal, [] { signal(SIGPIPE, SIG_IGN); });

  Pipes p;
  if (start.consoleFile && (p.console = UnnamedFile()) < 0) {
    error = Failed("Cannot make a file for the console of " + start.program);
    return nullptr;
  }
  if (!MakePipe(p.input) || (!start.consoleFile && (!MakePipe(p.output) || !MakePipe(p.errors))) ||
      (start.events && !MakePipe(p.events)) || (start.lifeline && !MakePipe(p.lifeline))) {
    error = Failed("Cannot make a pipe");
    return nullptr;
  }
  // The child's ends, in the order of their numbers in the child.
  std::vector<int*> childEnds = {&p.input.read};
  if (start.consoleFile) {
    childEnds.push_back(&p.console);
    childEnds.push_back(&p.console);
  } else {
    childEnds.push_back(&p.output.write);
    childEnds.push_back(&p.errors.write);
  }
  std::vector<std::pair<std::string, std::string>> handed;
  int number = kFirstExtra;
  if (start.events) {
    childEnds.push_back(&p.events.write);
    handed.emplace_back("TRELKIN_EVENTS", "fd:" + std::to_string(number++));
  }
  if (start.lifeline) {
    childEnds.push_back(&p.lifeline.read);
    handed.emplace_back("TRELKIN_LIFELINE", "fd:" + std::to_string(number++));
  }
  for (int* fd : childEnds) {
    // One up there already stays (the console's file stands twice, for
    // output and errors, and is moved once).
    if (*fd < kAboveChildNumbers && !MoveUp(*fd)) {
      error = Failed("Cannot prepare a pipe");
      return nullptr;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  for (std::size_t i = 0; i < childEnds.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, *childEnds[i], static_cast<int>(i));
  // Whatever this program opened without close-on-exec stays here too.
  CloseDescriptorsFrom(actions, static_cast<int>(childEnds.size()));
  if (!start.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.folder.c_str());
  FreshProgramAttributes(attributes);

  std::vector<std::string> args;
  args.push_back(start.program);
  args.insert(args.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(start, handed);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int result = posix_spawn(&pid, start.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    error = "Cannot start " + start.program + ": " + std::strerror(result);
    return nullptr;
  }
  auto child = std::make_unique<PosixChild>(pid, p.input.write, p.output.read, p.errors.read, p.events.read,
                                            p.lifeline.write, p.console);
  p.input.write = p.output.read = p.errors.read = p.events.read = p.lifeline.write = p.console = -1;
  return child;
}

std::string ProgramBeside(const std::string& dir, const std::string& name) { return dir + name; }

}  // namespace trelkin
