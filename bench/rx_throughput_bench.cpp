// Does reception keep up with the line? A pseudo-terminal is opened as COM1
// at 115200 bps; a writer thread plays a unit sending without pause on the
// master side, and this thread reads every byte through the port's Ready
// and Get, waiting on the real clock when nothing is there.
//
// Paced: 11,520 bytes a second (115200 bps at 10 bit times a byte) for
// range(0) seconds; bytes_lost must be 0. Unpaced: the writer sends as fast
// as the pseudo-terminal takes bytes, for range(0) seconds, to show the
// headroom (bytes_lost there says how often the ring overflowed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

uint8_t Pattern(uint64_t i) { return static_cast<uint8_t>(i % 251); }

struct Pty {
  int master = -1;
  std::string name;
  bool Open() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    name = ptsname(master);
    return true;
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
};

// Writes the pattern to fd; paced at bytesPerSecond (0 = as fast as taken).
uint64_t Send(int fd, double seconds, double bytesPerSecond) {
  uint64_t sent = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  uint8_t chunk[1024];
  while (Clock::now() < end) {
    std::size_t n = sizeof chunk;
    if (bytesPerSecond > 0) {
      const double due = std::chrono::duration<double>(Clock::now() - start).count() * bytesPerSecond;
      if (due <= static_cast<double>(sent)) {
        std::this_thread::sleep_for(milliseconds(2));
        continue;
      }
      n = std::min<std::size_t>(n, static_cast<std::size_t>(due - static_cast<double>(sent)) + 1);
    }
    for (std::size_t i = 0; i < n; ++i) chunk[i] = Pattern(sent + i);
    const ssize_t w = write(fd, chunk, n);
    if (w > 0) {
      sent += static_cast<uint64_t>(w);
    } else {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 10);
    }
  }
  return sent;
}

void Receive(benchmark::State& state, double bytesPerSecond) {
  using namespace trelkin;
  Pty pty;
  if (!pty.Open()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  OpenedPort opened = OpenSerialPort(pty.name, {115200, Parity::None, 8, 1}, {"COM1", ""},
                                     [] { RealClock().Wake(); });
  if (!opened.port) {
    state.SkipWithError("pseudo-terminal not opened as COM1");
    return;
  }
  SerialPort& port = *opened.port;
  const double seconds = static_cast<double>(state.range(0));
  uint64_t sent = 0, received = 0, outOfOrder = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> total{0};
    std::thread writer([&] {
      total = Send(pty.master, seconds, bytesPerSecond);
      done = true;
      RealClock().Wake();
    });
    uint64_t got = 0;
    uint64_t expected = 0;  // position in the pattern of the next byte
    Clock::time_point quietUntil = Clock::time_point::max();
    while (true) {
      while (port.Ready()) {
        const uint8_t c = port.Get();
        if (c != Pattern(expected)) {
          ++outOfOrder;
          // Resynchronise after a gap: the next position with this value.
          while (Pattern(expected) != c) ++expected;
        }
        ++expected;
        ++got;
      }
      if (done) {
        if (got >= total) break;
        // The writer has finished: allow the last bytes half a second.
        if (quietUntil == Clock::time_point::max()) quietUntil = Clock::now() + milliseconds(500);
        if (Clock::now() >= quietUntil) break;
      }
      RealClock().WaitUntil(Clock::now() + milliseconds(100), false);
    }
    writer.join();
    sent += total;
    received += got;
  }
  port.Close();
  state.counters["bytes_sent"] = static_cast<double>(sent);
  state.counters["bytes_received"] = static_cast<double>(received);
  state.counters["bytes_lost"] = static_cast<double>(sent - received);
  state.counters["gaps"] = static_cast<double>(outOfOrder);
  state.counters["rate"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
}

void BM_Receive115200(benchmark::State& state) { Receive(state, 11520.0); }
void BM_ReceiveUnpaced(benchmark::State& state) { Receive(state, 0.0); }

}  // namespace

BENCHMARK(BM_Receive115200)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ReceiveUnpaced)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
