// The run's event stream: the end line comes once and last, with the
// message noted first; a sink that fails is given up without stopping the
// run; the console's warning and error lines reach the registered stream.
#include "base/events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/console.h"

namespace trelkin {
namespace {

// Takes lines until its budget (the test's) is spent, then fails.
struct Recorder : EventSink {
  Recorder(std::vector<std::string>& l, int& b) : lines(l), budget(b) {}
  bool Write(std::string_view line) override {
    if (budget == 0) return false;
    --budget;
    lines.emplace_back(line);
    return true;
  }
  std::vector<std::string>& lines;
  int& budget;
};

TEST(Events, TheEndComesOnceAndLastWithTheFirstMessageNoted) {
  std::vector<std::string> lines;
  int budget = 1000;
  RunEvents events(std::make_unique<Recorder>(lines, budget));
  events.EmitText("warning", "low \"battery\"");
  events.NoteEnd("Input-File x.wpt not found.");
  events.NoteEnd("a later message");
  events.End(130);
  events.End(255);
  events.EmitText("warning", "after the end");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "{\"event\":\"warning\",\"text\":\"low \\\"battery\\\"\"}\n",
                       "{\"event\":\"end\",\"code\":130,\"message\":\"Input-File x.wpt not found.\"}\n",
                   }));
}

TEST(Events, ASinkThatFailsIsGivenUp) {
  std::vector<std::string> lines;
  int budget = 1;
  RunEvents events(std::make_unique<Recorder>(lines, budget));
  events.EmitText("warning", "one");
  events.EmitText("warning", "two");  // fails
  budget = 1000;                       // a sink given up stays given up
  events.EmitText("warning", "three");
  events.End(0);
  EXPECT_EQ(lines, std::vector<std::string>{"{\"event\":\"warning\",\"text\":\"one\"}\n"});
}

TEST(Events, ConsoleWarningsAndErrorsReachTheRegisteredStream) {
  std::vector<std::string> lines;
  int budget = 1000;
  RunEvents events(std::make_unique<Recorder>(lines, budget));
  SetRunEvents(&events);
  Warn("NMEA Message Length exceeded in line 3.");
  ShowError("Cannot open serial device /dev/ttyUSB9 for COM1: No such file or directory.\r\n Serial devices on this system: none.");
  SetVerbosity(0);
  Warn("not shown, so no event");
  SetVerbosity(1);
  SetRunEvents(nullptr);
  Warn("no stream registered");
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "{\"event\":\"warning\",\"text\":\"NMEA Message Length exceeded in line 3.\"}\n",
                       "{\"event\":\"error\",\"text\":\"Cannot open serial device /dev/ttyUSB9 for COM1: No such file "
                       "or directory.\"}\n",
                       "{\"event\":\"hint\",\"text\":\"Serial devices on this system: none.\"}\n",
                   }));
}

}  // namespace
}  // namespace trelkin
