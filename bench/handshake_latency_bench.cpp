// How fast the handshake reply leaves, and what waiting costs.
//
// HandshakeReply: the receiver runs in process on a pseudo-terminal opened
// as COM1 at 115200 bps with the handshake active; this side plays the unit,
// writes one $PMGNWPL sentence at a time and times from the write of its
// last byte to the read of the reply's last byte. Reported: median, 99th
// percentile and maximum over 1,000 sentences (goal: median under 2 ms).
//
// SilentWaitCpu: the real program queries a silent simulated unit with a
// 10 s time-out (i -timeout=10 -retries=0); reported is the CPU time
// (user + system) of the whole run (goal: under 0.05 s).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/runsettings.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "ptylink.h"
#include "support/process.h"
#include "support/e2erig.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void BM_HandshakeReply(benchmark::State& state) {
  using namespace trelkin;
  RunSettings settings;
  settings.Timeout = 0.0;
  settings.Verbose = 1;
  bench::PtyLink pty;
  if (!pty.Open()) {
    state.SkipWithError("pseudo-terminal not opened as COM1");
    return;
  }
  const TickClock ticks(RealClock());
  Session session(settings, pty.port(), RealClock(), ticks);
  session.link.HandshakeActive = true;
  const int sentences = static_cast<int>(state.range(0));
  std::vector<double> latency;
  latency.reserve(static_cast<std::size_t>(sentences));

  for (auto _ : state) {
    latency.clear();
    std::thread receiver([&] { ReceiveSentence(session, "", false); });  // ends on END
    for (int i = 0; i < sentences; ++i) {
      const std::string sentence =
          WithChecksum("$PMGNWPL,4917.1680,N,12310.6570,W,0000012,M,WPT" + std::to_string(i % 1000) + ",Bench,a*");
      const std::string reply = WithChecksum("$PMGNCSM," + HexByte(NmeaChecksum(sentence)) + "*") + "\r\n";
      pty.Write(sentence + "\r\n");
      const auto written = Clock::now();
      const std::string got = pty.ReadUntil(reply.size(), 2000);
      const auto answered = Clock::now();
      if (got != reply) {
        state.SkipWithError("wrong or missing reply");
        break;
      }
      latency.push_back(Micros(answered - written));
    }
    pty.Write(WithChecksum("$PMGNCMD,END*") + "\r\n");
    receiver.join();
    pty.ReadUntil(1, 200);  // the reply to END
  }
  if (latency.empty()) return;
  std::sort(latency.begin(), latency.end());
  state.counters["median_us"] = latency[latency.size() / 2];
  state.counters["p99_us"] = latency[latency.size() * 99 / 100];
  state.counters["max_us"] = latency.back();
}
BENCHMARK(BM_HandshakeReply)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_SilentWaitCpu(benchmark::State& state) {
  for (auto _ : state) {
    testing_support::E2eRig rig;
    if (!rig.Start({"--silent"})) {
      state.SkipWithError("simulated unit did not start");
      return;
    }
    rig.runLimit = std::chrono::milliseconds(30000);
    const double before = ChildCpuSeconds();
    const auto start = Clock::now();
    const testing_support::RunResult r = rig.Run({"i", "-timeout=10", "-retries=0"});
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = ChildCpuSeconds() - before;
    rig.sim.Stop();
    if (r.exitCode != 151) {
      state.SkipWithError("the run did not end with the version query's failure");
      return;
    }
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
  }
}
BENCHMARK(BM_SilentWaitCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
