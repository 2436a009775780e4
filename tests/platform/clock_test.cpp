#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>

#include "fakes/fake_line.h"

namespace trelkin {
namespace {

TEST(ElapsedSeconds, Cases) {
  struct Case {
    uint32_t start, now;
    double seconds;
  };
  const Case cases[] = {
      {0, 0, 0.0},
      {1000, 1000, 0.0},
      {0x1800A0, 0x10, 0x20 / 18.20648193},  // across midnight, about 1.758 s
      {0, 182, 9.99644},
      {0, 183, 10.05137},
      {500, 682, 9.99644},
      {0x1800AF, 0, 1 / 18.20648193},
      {100, 150, 50 / 18.20648193},           // one day and 50 ticks: 50 ticks
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ElapsedSeconds(c.start, c.now), c.seconds, 0.000006) << c.start << " " << c.now;
  }
  EXPECT_NEAR(ElapsedSeconds(0x1800A0, 0x10), 1.758, 0.0005);
}

TEST(DateTextFor, Format) {
  EXPECT_EQ(DateTextFor(2000, 3, 6, 1), "Mon, 06.03.2000");
  EXPECT_EQ(DateTextFor(1999, 12, 31, 5), "Fri, 31.12.1999");
  EXPECT_EQ(DateTextFor(2000, 1, 1, 6), "Sat, 01.01.2000");
  EXPECT_EQ(DateTextFor(2024, 10, 13, 0), "Sun, 13.10.2024");
  EXPECT_EQ(DateTextFor(2001, 9, 19, 3), "Wed, 19.09.2001");
}

TEST(DateText, TodayInLocalTime) {
  // Read the date before and after, so a midnight in between is no failure.
  const auto today = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateTextFor(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
  };
  const std::string before = today();
  const std::string text = DateText();
  const std::string after = today();
  EXPECT_TRUE(text == before || text == after) << text;
  EXPECT_EQ(text.size(), 15u) << text;
}

TEST(Ticks, FollowsLocalTimeOfDay) {
  const TickClock clock(RealClock());
  const uint32_t ticks = clock.Ticks();
  EXPECT_LT(ticks, kTicksPerDay);
  // The count matches the local time of day to within a tick or two.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ASSERT_NE(localtime_r(&now, &local), nullptr);
  const double expected = (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec) * kTicksPerSecond;
  double gap = std::fabs(expected - static_cast<double>(clock.Ticks()));
  gap = std::fmin(gap, kTicksPerDay - gap);  // around midnight
  EXPECT_LT(gap, 40.0);
}

TEST(Ticks, DeadlinesAgreeWithTheCount) {
  fakes::FakeClock time;
  const TickClock clock(time, 1000);
  const auto anchor = time.Now();
  EXPECT_EQ(clock.Count(), 1000u);
  const uint64_t target = clock.Count() + 2;
  const auto deadline = clock.Deadline(target);
  // Just before the deadline the count has not moved that far; at it, it has.
  time.Advance(deadline - time.Now() - std::chrono::nanoseconds(1));
  EXPECT_EQ(clock.Count(), target - 1);
  time.Advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(clock.Count(), target);
  // Successive deadlines lie one tick (about 54.925 ms) apart.
  const auto step = clock.Deadline(target + 1) - clock.Deadline(target);
  EXPECT_NEAR(std::chrono::duration<double>(step).count(), 1 / kTicksPerSecond, 1e-8);
  const auto day = clock.Deadline(target + kTicksPerDay) - clock.Deadline(target);
  EXPECT_NEAR(std::chrono::duration<double>(day).count(), 86399.998, 0.001);
  EXPECT_EQ(clock.Deadline(0), anchor);
  // A count beyond any real wait is "never", not an overflow.
  EXPECT_EQ(clock.Deadline(~uint64_t{0}), SteadyTime::max());
  // The count wraps at midnight; the unwrapped count goes on.
  const TickClock late(time, kTicksPerDay - 1);
  time.Advance(std::chrono::milliseconds(60));
  EXPECT_EQ(late.Ticks(), 0u);
  EXPECT_EQ(late.Count(), kTicksPerDay);
}

TEST(Ticks, TicksAbove) {
  EXPECT_EQ(TicksAbove(10.0), 183u);
  EXPECT_EQ(TicksAbove(9.99), 182u);
  EXPECT_EQ(TicksAbove(0.0), 1u);
  EXPECT_EQ(TicksAbove(-1.0), 0u);
  EXPECT_EQ(TicksAbove(3600.0), 65544u);
  for (double s : {0.001, 0.05, 0.5, 1.0, 2.5, 9.99644, 10.05137, 60.0, 3600.0}) {
    const uint64_t n = TicksAbove(s);
    EXPECT_GT(ElapsedSeconds(0, static_cast<uint32_t>(n)), s) << s;
    EXPECT_LE(ElapsedSeconds(0, static_cast<uint32_t>(n - 1)), s) << s;
  }
}

}  // namespace
}  // namespace trelkin
