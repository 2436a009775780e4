// The child-process seam on Windows (under wine here), with the helper
// child_helper.cpp: arguments with blanks, quotes and backslashes arrive as
// given, the front end's pipes are named only when given, the events pipe
// carries every line, a break is a byte on the lifeline, and the lifeline
// ends with its parent, since no other child inherits its write end.
#include "../platform/child_support.h"
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/text_win32.h"

namespace trelkin {
namespace {

using namespace std::chrono_literals;

// The helper is expected in the test program's own folder. Without a separator, find_last_of gives
// npos, npos + 1 wraps to 0, and the bare file name is left.
std::string Helper() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  std::string self = Narrow(std::wstring_view(path, n));
  return self.substr(0, self.find_last_of("\\/") + 1) + "win_child_helper.exe";
}

using child_test::Ended;
using child_test::ReadAll;

std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, bool events = false, bool lifeline = false,
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
  return child_test::StartHelper(Helper(), std::move(args), events, lifeline, std::move(env));
}

// One line per argument, so an empty argument shows up as an empty line instead of vanishing.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST(WindowsChildProcess, ArgumentsAndEnvironmentArriveAsGiven) {
  // Each entry strains the quoting differently: a trailing backslash could escape the closing
  // quote, and an empty argument could get lost. The last literal is split because \x9F would
  // otherwise take the following e as a hex digit.
  const std::vector<std::string> args = {"two words", "a\"quote", "trailing\\", "back\\\\slash \"x\"", "",
                                         "Gr\xC3\xBC\xC3\x9F" "e"};
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = Start(all);
  ASSERT_TRUE(child);
  std::string out = ReadAll(*child, ChildStream::Output);
  // Erases the \r alone and keeps the \n, so the text compares with Lines().
  for (std::size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
  EXPECT_EQ(out, Lines(args));
  EXPECT_EQ(Ended(*child).code, 0);

  // A stale value in the parent's own environment must not reach a child started without an events
  // pipe. It is removed before the ASSERT, so a failed start does not leave it to later tests.
  SetEnvironmentVariableW(L"TRELKIN_EVENTS", L"handle:9");
  auto env = Start({"env", "TRELKIN_CHILD_TEST", "TRELKIN_EVENTS", "TRELKIN_LIFELINE"}, false, false,
                   {{"TRELKIN_CHILD_TEST", "a b=c"}});
  SetEnvironmentVariableW(L"TRELKIN_EVENTS", nullptr);
  ASSERT_TRUE(env);
  std::string text = ReadAll(*env, ChildStream::Output);
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  EXPECT_EQ(text, "TRELKIN_CHILD_TEST=a b=c\nTRELKIN_EVENTS unset\nTRELKIN_LIFELINE unset\n");
  Ended(*env);
}

TEST(WindowsChildProcess, EventsArriveWholeAndABreakIsAByteOnTheLifeline) {
  auto child = Start({"events", "300"}, true, true);
  ASSERT_TRUE(child);
  std::string expected;
  for (int i = 1; i <= 300; ++i) expected += "{\"event\":\"progress\",\"count\":" + std::to_string(i) + "}\n";
  // Wine reports a pipe's end only once its writer has exited, so the
  // lines are read by their count while the child waits on its lifeline.
  std::string events;
  // A first line is 31 bytes, so a read holds about eight and may cut one in half. Hence the
  // pieces are joined and compared as a whole.
  char buffer[256];
  long long n = 0;
  while (events.size() < expected.size() && (n = child->Read(ChildStream::Events, buffer, sizeof buffer)) > 0)
    events.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(events, expected);
  ChildExit exit;
  // Still running after 50 ms: the child waits on its lifeline, so the exit below is caused by
  // Break.
  EXPECT_FALSE(child->WaitUntil(std::chrono::steady_clock::now() + 50ms, exit));
  child->Break();
  exit = Ended(*child);
  EXPECT_TRUE(exit.normal);
  // The helper exits with 4 for a byte and with 3 when the lifeline merely ends, so this tells a
  // break from a closed pipe.
  EXPECT_EQ(exit.code, 4);
  EXPECT_EQ(ReadAll(*child, ChildStream::Events), "");
}

TEST(WindowsChildProcess, AConsoleFileHoldsOutputAndErrorsInTheirOrder) {
  // Start() has no parameter for a console file, so the child is started directly.
  ChildStart start;
  start.program = Helper();
  start.arguments = {"echo"};
  start.consoleFile = true;
  std::string error;
  auto child = StartChild(start, error);
  ASSERT_TRUE(child) << error;
  const std::string big(200000, 'x');
  EXPECT_TRUE(child->WriteInput(big + "y"));
  // Closed before the wait, so the child sees the end of its input and is not left waiting for
  // more.
  child->CloseInput();
  EXPECT_EQ(Ended(*child).code, 0);
  EXPECT_EQ(ReadAll(*child, ChildStream::Output), "");
  // The limit is well above the 200,006 characters expected, so the tail is the whole console.
  std::string tail = child->ConsoleTail(1000000);
  for (std::size_t at; (at = tail.find("\r\n")) != std::string::npos;) tail.erase(at, 1);
  EXPECT_EQ(tail, big + "ydone\n");
}

TEST(WindowsChildProcess, KillEndsAChildAndInputAfterItsEndFails) {
  auto child = Start({"echo"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->WriteInput("x"));
  child->Kill();
  // Waits for the end first, so the write below cannot race with a child that is still dying.
  Ended(*child);
  EXPECT_FALSE(child->WriteInput(std::string(100000, 'x')));
}

// Three processes: this test starts "parent", which starts "watch" and holds the write end of its
// lifeline. Killing the parent closes that end, and the watcher answers by writing the file.
TEST(WindowsChildProcess, TheLifelineEndsWhenItsParentDies) {
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  const std::string file = Narrow(base) + "trelkin-lifeline-" + std::to_string(GetCurrentProcessId());
  // The file's appearance is the signal waited for below, so one left by an earlier process with
  // the same id has to go first.
  DeleteFileW(Widen(file).c_str());
  auto parent = Start({"parent", file});
  ASSERT_TRUE(parent);
  char buffer[16];
  // "started" is printed after the watcher has been started, so any output means that the kill
  // cannot come too early.
  ASSERT_GT(parent->Read(ChildStream::Output, buffer, sizeof buffer), 0);
  parent->Kill();
  Ended(*parent);
  bool seen = false;
  // Up to 600 waits of 50 ms, about 30 seconds, ending as soon as the file is there.
  for (int i = 0; i < 600 && !seen; ++i) {
    seen = GetFileAttributesW(Widen(file).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!seen) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(seen);
  // Its console is a file: it still took the watcher's last words.
  std::string text;
  // The file exists from _wfopen on, before its text is in it, so it is read anew until the last
  // line shows. Both outcomes contain "console", so a failed console write ends the loop too.
  for (int i = 0; i < 600 && text.find("console") == std::string::npos; ++i) {
    if (FILE* f = _wfopen(Widen(file).c_str(), L"rb")) {
      char buffer[256];
      text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
      std::fclose(f);
    }
    if (text.find("console") == std::string::npos) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(text, "lifeline end\nconsole written\n");
  DeleteFileW(Widen(file).c_str());
}

}  // namespace
}  // namespace trelkin
