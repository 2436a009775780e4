// Two programs on one port: while a backup runs, another program's plain
// open of the device and a second trelkin are both refused with a clear
// message, and the first backup completes unharmed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_support.h"

namespace fault_test {
namespace {

TEST(FaultSharing, ASecondProgramIsRefusedWhileATransferRunsAndTheTransferCompletes) {
  Bench bench;
  ASSERT_TRUE(bench.Start({"--data", backup_test::kSample, "--speed", "9600"}));
  const std::string device = std::filesystem::canonical(bench.sim.device()).string();
  // Ordinary users may open the device, so only its being taken can refuse them.
  ASSERT_EQ(chmod(device.c_str(), 0666), 0);
  testing_support::Child first;
  ASSERT_TRUE(bench.Launch(first, {"bw", "out.wpt", "-hs", "-tm"}));
  ASSERT_TRUE(testing_support::WaitForOutput(first, "Backing up WAYPOINTS", std::chrono::milliseconds(10000)));

  // Another program (an ordinary user's, as root passes the exclusive
  // flag) opening the device for reading and writing.
  const std::vector<std::string> open = Unprivileged({"/bin/sh", "-c", "exec 3<>\"$0\"", device});
  testing_support::RunOptions o;
  o.args.assign(open.begin() + 1, open.end());
  const RunResult plain = testing_support::RunProgram(open[0], o);
  EXPECT_NE(plain.exitCode, 0) << "the device was opened a second time";
  EXPECT_NE(plain.err.find("busy"), std::string::npos) << plain.err;

  // A second trelkin.
  // It cannot take the port, so it hears nothing (151 after its time-out).
  const RunResult second = bench.Run({"i", "-timeout=0.5"});
  EXPECT_EQ(second.exitCode, 151) << second.out;
  EXPECT_NE(second.out.find("ERROR: Cannot open serial device " + bench.sim.device() +
                            " for COM1: Device or resource busy."),
            std::string::npos)
      << second.out;
  EXPECT_NE(second.out.find("is using the device: end that program and try again."), std::string::npos)
      << second.out;

  const RunResult r = first.Wait(std::chrono::milliseconds(60000));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Sentences(bench.dir.Read("out.wpt")),
            LinesWith(testing_support::ReadFile(backup_test::kSample), "$PMGNWPL,"));
  EXPECT_TRUE(UnitModesOff(bench.sim.Transcript()));
  // Only the first program spoke to the unit: one VERSION request.
  EXPECT_EQ(testing_support::Count(bench.sim.Received(), "$PMGNCMD,VERSION*28"), 1);
}

}  // namespace
}  // namespace fault_test
