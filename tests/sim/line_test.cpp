// The simulated unit's line: uploads and the save file, hosts that come and
// go, hostile input, and honest pacing.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <random>

#include "nmea/checksum.h"
#include "port.h"
#include "support/simunit.h"

using namespace testing_support;
using simtest::Port;
using trelkin::ChecksumValid;
using trelkin::WithChecksum;
using namespace std::chrono_literals;

namespace {
bool IsEnd(const std::string& s) { return s.rfind("$PMGNCMD,END*", 0) == 0; }
}  // namespace

TEST(SimLine, UploadsAreStoredAndSavedSoAReloadReproducesTheUnit) {
  TempDir dir;
  const std::string wpt = WithChecksum("$PMGNWPL,4807.038,N,01131.000,E,0000545,M,HOME 1,,a*");
  const std::string rte = WithChecksum("$PMGNRTE,1,1,c,1,HOME 1,a,*");
  const std::string trk = WithChecksum("$PMGNTRK,4807.038,N,01131.000,E,00545,M,123519.00,A,,220399*");
  const std::string wpt2 = WithChecksum("$PMGNWPL,4808.000,N,01132.000,E,0000600,M,HUT,,b*");
  {
    SimUnit unit;
    ASSERT_TRUE(unit.Start(dir, {"--save", dir.File("saved.wpt")}));
    Port port(unit.device());
    // Without the handshake: stored in arrival order; a bad checksum is not.
    port.Raw(trk + "\r\n" + rte + "\r\n");
    port.Raw("$PMGNWPL,4809.000,N,01133.000,E,0000700,M,BAD,,c*00\r\n");
    // With it: each acknowledged with the value computed over what arrived.
    port.Send("$PMGNCMD,HANDON*");
    port.Raw(wpt + "\r\n");
    EXPECT_EQ(port.Sentence(), WithChecksum("$PMGNCSM," + wpt.substr(wpt.size() - 2) + "*"));
    port.Raw(wpt.substr(0, wpt.size() - 2) + "00\r\n");  // damaged in transit
    auto ack = port.Sentence();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->substr(9, 2), wpt.substr(wpt.size() - 2));  // so the host resends
    port.Raw(wpt + "\r\n");  // a resend of what was stored: kept once
    ASSERT_TRUE(port.Sentence());
    port.Raw(wpt2 + "\r\n");
    ASSERT_TRUE(port.Sentence());
    // Mirrored at once, in list order, sentences only.
    EXPECT_EQ(dir.Read("saved.wpt"), wpt + "\r\n" + wpt2 + "\r\n" + rte + "\r\n" + trk + "\r\n");
    RunResult r = unit.Stop();
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  EXPECT_EQ(dir.Read("saved.wpt"), wpt + "\r\n" + wpt2 + "\r\n" + rte + "\r\n" + trk + "\r\n");

  SimUnit again;
  ASSERT_TRUE(again.Start(dir, {"--data", dir.File("saved.wpt")}));
  Port port(again.device());
  std::vector<std::string> all;
  for (const char* cmd : {"$PMGNCMD,WAYPOINT*", "$PMGNCMD,ROUTE*", "$PMGNCMD,TRACK*"}) {
    port.Send(cmd);
    for (auto& s : port.UntilEnd())
      if (!IsEnd(s)) all.push_back(s);
  }
  EXPECT_EQ(all, (std::vector<std::string>{wpt, wpt2, rte, trk}));
}

TEST(SimLine, KeepsWorkingWhenHostsCloseAndReopenTheDevice) {
  TempDir dir;
  SimUnit unit;
  ASSERT_TRUE(unit.Start(dir));
  for (int run = 0; run < 3; ++run) {
    Port port(unit.device());
    ASSERT_TRUE(port.ok()) << "run " << run;
    ioctl(port.fd(), TIOCEXCL);  // as a host that takes the device exclusively
    port.Send("$PMGNCMD,VERSION*");
    auto ver = port.Sentence();
    ASSERT_TRUE(ver) << "run " << run;
    EXPECT_EQ(ver->rfind("$PMGNVER,", 0), 0u);
  }
}

TEST(SimLine, HostileInputIsBoundedAndTheUnitAnswersAfterwards) {
  TempDir dir;
  SimUnit unit;
  ASSERT_TRUE(unit.Start(dir));
  Port port(unit.device());
  std::mt19937 rng(7);
  std::string junk;
  for (int i = 0; i < 200000; ++i) junk += static_cast<char>(rng() & 0xFF);
  port.Raw(junk);
  port.Raw("$" + std::string(5000, 'A'));                 // no line end, far too long
  port.Raw("\r\n$PMGNCMD,VER\x01SION*28\r\n");           // control characters are dropped
  auto ver = port.Sentence(5000ms);
  ASSERT_TRUE(ver);
  EXPECT_EQ(ver->rfind("$PMGNVER,", 0), 0u);
  RunResult r = unit.Stop();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const auto& s : unit.Received()) EXPECT_LE(s.size(), 255u);
}

TEST(SimLine, PacingFollowsTheLineSpeed) {
  // 30 track points at 9600 bps: about 64 bytes each, 10 bits a byte.
  TempDir dir;
  SimUnit unit;
  ASSERT_TRUE(unit.Start(dir, {"--speed", "9600", "--track-points", "30"}));
  Port port(unit.device());
  port.Send("$PMGNCMD,TRACK*");
  auto first = port.Line();
  ASSERT_TRUE(first);
  auto start = std::chrono::steady_clock::now();
  size_t bytes = 0;
  std::vector<std::string> lines;
  while (auto s = port.Line()) {
    bytes += s->size() + 2;
    lines.push_back(*s);
    if (IsEnd(*s)) break;
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double lineTime = static_cast<double>(bytes) * 10.0 / 9600.0;
  ASSERT_EQ(lines.size(), 30u);
  for (const auto& s : lines) EXPECT_TRUE(ChecksumValid(s)) << s;
  EXPECT_GT(took, lineTime * 0.9);
  EXPECT_LT(took, lineTime * 2.0 + 0.5);
}
