// The child-process seam with a small helper program (child_helper.cpp):
// arguments and environment arrive as given, the pipes carry bytes both
// ways, only the child's own descriptors reach it, a break and a kill end
// it, a wait keeps its deadline, and the lifeline ends with its parent.
#include "child_support.h"
#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/wait.h"

namespace trelkin {
namespace {

using namespace std::chrono_literals;

using child_test::Ended;
using child_test::ReadAll;

std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, bool events = false, bool lifeline = false,
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
  return child_test::StartHelper(TRELKIN_TEST_CHILD, std::move(args), events, lifeline, std::move(env));
}

TEST(ChildProcess, ArgumentsArriveUnchangedWithoutAShell) {
  const std::vector<std::string> args = {"two words", "$HOME", "a\"quote\\", "; rm -rf x", "*", ""};
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = Start(all);
  ASSERT_TRUE(child);
  std::string expected;
  for (const std::string& a : args) expected += a + "\n";
  EXPECT_EQ(ReadAll(*child, ChildStream::Output), expected);
  const ChildExit exit = Ended(*child);
  EXPECT_TRUE(exit.normal);
  EXPECT_EQ(exit.code, 0);
}

TEST(ChildProcess, EnvironmentIsSetAndTheFrontEndsPipesAreNamedOnlyWhenGiven) {
  setenv("TRELKIN_EVENTS", "fd:9", 1);
  auto plain = Start({"env", "TRELKIN_CHILD_TEST", "TRELKIN_EVENTS", "TRELKIN_LIFELINE"}, false, false,
                     {{"TRELKIN_CHILD_TEST", "a b=c"}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(ReadAll(*plain, ChildStream::Output),
            "TRELKIN_CHILD_TEST=a b=c\nTRELKIN_EVENTS unset\nTRELKIN_LIFELINE unset\n");
  auto given = Start({"env", "TRELKIN_EVENTS", "TRELKIN_LIFELINE"}, true, true);
  ASSERT_TRUE(given);
  EXPECT_EQ(ReadAll(*given, ChildStream::Output), "TRELKIN_EVENTS=fd:3\nTRELKIN_LIFELINE=fd:4\n");
  unsetenv("TRELKIN_EVENTS");
  Ended(*plain);
  Ended(*given);
}

TEST(ChildProcess, InputOutputAndErrorsAreSeparatePipes) {
  auto child = Start({"echo"});
  ASSERT_TRUE(child);
  const std::string big(200000, 'x');  // more than a pipe holds
  std::thread writer([&] {
    EXPECT_TRUE(child->WriteInput(big));
    child->CloseInput();
  });
  EXPECT_EQ(ReadAll(*child, ChildStream::Output), big);
  writer.join();
  EXPECT_EQ(ReadAll(*child, ChildStream::Errors), "done\n");
  EXPECT_EQ(Ended(*child).code, 0);
  // Input to a child that has ended fails instead of ending this program.
  EXPECT_FALSE(child->WriteInput("late"));
}

TEST(ChildProcess, OnlyItsOwnPipesReachAChild) {
  auto first = Start({"term"}, true, true);
  ASSERT_TRUE(first);
  auto second = Start({"fds"}, true, true);
  ASSERT_TRUE(second);
  EXPECT_EQ(ReadAll(*second, ChildStream::Output), "3\n4\n");
  Ended(*second);
  first->Kill();
  Ended(*first);
}

TEST(ChildProcess, EventsArriveWholeAndTheLifelineCarriesABreak) {
  auto child = Start({"events", "500"}, true, true);
  ASSERT_TRUE(child);
  const std::string events = ReadAll(*child, ChildStream::Events);
  std::string expected;
  for (int i = 1; i <= 500; ++i) expected += "{\"event\":\"progress\",\"count\":" + std::to_string(i) + "}\n";
  EXPECT_EQ(events, expected);
  // Still running, waiting on its lifeline.
  ChildExit exit;
  EXPECT_FALSE(child->WaitUntil(std::chrono::steady_clock::now() + 50ms, exit));
  // POSIX breaks with SIGTERM, which this mode does not catch.
  child->Break();
  exit = Ended(*child);
  EXPECT_FALSE(exit.normal);
  EXPECT_EQ(exit.code, SIGTERM);
}

TEST(ChildProcess, BreakIsTheSignalTheChildCleansUpOn) {
  auto child = Start({"term"});
  ASSERT_TRUE(child);
  char buffer[16];
  ASSERT_GT(child->Read(ChildStream::Output, buffer, sizeof buffer), 0);  // its handler is in place
  child->Break();
  const ChildExit exit = Ended(*child);
  EXPECT_TRUE(exit.normal);
  EXPECT_EQ(exit.code, 2);
}

TEST(ChildProcess, AConsoleFileHoldsOutputAndErrorsInTheirOrder) {
  ChildStart start;
  start.program = TRELKIN_TEST_CHILD;
  start.arguments = {"echo"};
  start.consoleFile = true;
  std::string error;
  auto child = StartChild(start, error);
  ASSERT_TRUE(child) << error;
  const std::string big(200000, 'x');  // more than a pipe holds, with no reader
  EXPECT_TRUE(child->WriteInput(big + "y"));
  child->CloseInput();
  EXPECT_EQ(Ended(*child).code, 0);
  EXPECT_EQ(ReadAll(*child, ChildStream::Output), "");
  EXPECT_EQ(child->ConsoleTail(1000000), big + "ydone\n");
  EXPECT_EQ(child->ConsoleTail(6), "ydone\n");
}

TEST(ChildProcess, KillEndsAChildThatIgnoresEverything) {
  auto child = Start({"echo"});
  ASSERT_TRUE(child);
  ChildExit exit;
  EXPECT_FALSE(child->WaitUntil(std::chrono::steady_clock::now() + 20ms, exit));
  child->Kill();
  exit = Ended(*child);
  EXPECT_FALSE(exit.normal);
}

// The watcher's console is a file: it still takes the watcher's last words
// when the parent that started it has gone.
TEST(ChildProcess, TheLifelineEndsWhenItsParentDies) {
  testing_support::TempDir dir;
  const std::string file = dir.File("watched");
  auto parent = Start({"parent", file});
  ASSERT_TRUE(parent);
  char buffer[16];
  ASSERT_GT(parent->Read(ChildStream::Output, buffer, sizeof buffer), 0);
  parent->Kill();  // no clean-up of its own: the lifeline's end is all the watcher sees
  Ended(*parent);
  EXPECT_TRUE(testing_support::Eventually([&] { return dir.Exists("watched"); }));
  EXPECT_TRUE(testing_support::Eventually([&] { return dir.Read("watched") == "lifeline end\nconsole written\n"; }))
      << dir.Read("watched");
}

TEST(ChildProcess, AProgramThatCannotStartIsAnError) {
  ChildStart start;
  start.program = "/nonexistent/program";
  std::string error;
  EXPECT_EQ(StartChild(start, error), nullptr);
  EXPECT_NE(error.find("/nonexistent/program"), std::string::npos) << error;
}

}  // namespace
}  // namespace trelkin
