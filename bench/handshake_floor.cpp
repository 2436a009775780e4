// The least CPU any program can pay on this machine for a handshake
// transfer: a yardstick for bench/transfer_cpu.sh, measured in the same run
// and at the same pace as the real one.
//
// How this works: the program opens a pseudo-terminal pair and forks a
// stand-in for the unit on the master side; it keeps the slave side, set as
// trelkin sets its device while it waits for sentences (raw, line-wise
// input, so that a sentence wakes the reader once). Then, per sentence, it
// makes only the system calls no handshake transfer can do without, on the
// fewest descriptors, with no time limit and no second thread:
//
//   backup   the unit writes a 62-byte sentence at every PERIOD mark and
//            waits for the reply; the program waits for the line (poll),
//            reads it, writes a 16-byte reply and appends the line to a
//            file in DIR.
//   restore  the program writes a 62-byte sentence and waits for the reply
//            (poll, read); the unit reads the sentence and replies at the
//            next PERIOD mark.
//   sleep    no device at all: the program sleeps to every PERIOD mark, the
//            cost of one wake-up per sentence and nothing else.
//
//   handshake_floor backup|restore|sleep SENTENCES PERIOD_US DIR
//
// It prints the CPU microseconds per sentence of the program's own loop
// (getrusage of this process, so neither the unit nor the start-up count)
// and the loop's wall time in seconds: "CPU_US WALL_S".
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kSentence[] = "$PMGNTRK,4916.452,N,12311.120,W,00045,M,225444.00,A,,020696*5A\r\n";
constexpr std::size_t kSentenceSize = sizeof kSentence - 1;
constexpr char kReply[] = "$PMGNCSM,5A*33\r\n";
constexpr std::size_t kReplySize = sizeof kReply - 1;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "handshake_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

double CpuMicros() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

timespec Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

double Seconds(const timespec& from, const timespec& to) {
  return static_cast<double>(to.tv_sec - from.tv_sec) + (to.tv_nsec - from.tv_nsec) / 1e9;
}

// Sleeps until start + marks * period.
void SleepToMark(const timespec& start, long marks, long periodUs) {
  const long long ns = start.tv_nsec + static_cast<long long>(marks) * periodUs * 1000;
  timespec at{start.tv_sec + static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

void WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("write");
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Reads until count bytes have come (the unit's side: a raw master).
void ReadCount(int fd, std::size_t count) {
  char buffer[256];
  while (count > 0) {
    const ssize_t n = read(fd, buffer, count < sizeof buffer ? count : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(1);
    count -= static_cast<std::size_t>(n);
  }
}

// The stand-in unit on the master side; never returns.
[[noreturn]] void Unit(int master, bool backup, long sentences, long periodUs, const timespec& start) {
  for (long i = 1; i <= sentences; ++i) {
    if (backup) {
      SleepToMark(start, i, periodUs);
      WriteAll(master, kSentence, kSentenceSize);
      ReadCount(master, kReplySize);
    } else {
      ReadCount(master, kSentenceSize);
      SleepToMark(start, i, periodUs);
      WriteAll(master, kReply, kReplySize);
    }
  }
  // Stays until the program has read everything and closed its side: a
  // pseudo-terminal whose master closes discards what the slave has not
  // read yet.
  char byte;
  while (read(master, &byte, 1) > 0) {
  }
  _exit(0);
}

// Waits for a line on the slave side and reads it.
void ReadLine(int fd) {
  char buffer[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) Die("poll");
  }
  if (read(fd, buffer, sizeof buffer) <= 0) Die("read");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: handshake_floor backup|restore|sleep SENTENCES PERIOD_US DIR\n");
    return 2;
  }
  const std::string mode = argv[1];
  const long sentences = std::atol(argv[2]);
  const long periodUs = std::atol(argv[3]);
  if ((mode != "backup" && mode != "restore" && mode != "sleep") || sentences <= 0 || periodUs <= 0) {
    std::fprintf(stderr, "handshake_floor: bad arguments\n");
    return 2;
  }

  if (mode == "sleep") {
    const timespec start = Now();
    const double cpu = CpuMicros();
    for (long i = 1; i <= sentences; ++i) SleepToMark(start, i, periodUs);
    std::printf("%.3f %.6f\n", (CpuMicros() - cpu) / sentences, Seconds(start, Now()));
    return 0;
  }

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Die("posix_openpt");
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) Die("open slave");
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  t.c_lflag |= ICANON;
  for (const int c : {VEOF, VEOL, VEOL2, VERASE, VKILL, VWERASE, VREPRINT, VLNEXT}) t.c_cc[c] = _POSIX_VDISABLE;
  tcsetattr(slave, TCSANOW, &t);

  const bool backup = mode == "backup";
  const std::string path = std::string(argv[4]) + "/floor.out";
  const int file = backup ? open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  if (backup && file < 0) Die("open file");

  const timespec start = Now();
  const pid_t unit = fork();
  if (unit < 0) Die("fork");
  if (unit == 0) {
    close(slave);
    Unit(master, backup, sentences, periodUs, start);
  }
  close(master);

  const double cpu = CpuMicros();
  for (long i = 0; i < sentences; ++i) {
    if (backup) {
      ReadLine(slave);
      WriteAll(slave, kReply, kReplySize);
      WriteAll(file, kSentence, kSentenceSize);
    } else {
      WriteAll(slave, kSentence, kSentenceSize);
      ReadLine(slave);
    }
  }
  const double used = CpuMicros() - cpu;
  const double wall = Seconds(start, Now());
  close(slave);
  int status = 0;
  waitpid(unit, &status, 0);
  if (file >= 0) {
    close(file);
    unlink(path.c_str());
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "handshake_floor: the unit side failed\n");
    return 1;
  }
  std::printf("%.3f %.6f\n", used / sentences, wall);
  return 0;
}
