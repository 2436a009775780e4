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

struct Recorder : EventSink {
  explicit Recorder(std::vector<std::string>& l) : lines(l) {}
  bool Write(std::string_view line) override {
    if (failAfter == 0) return false;
    --failAfter;
    lines.emplace_back(line);
    return true;
  }
  std::vector<std::string>& lines;
  int failAfter = 1000;
};

TEST(Events, TheEndComesOnceAndLastWithTheFirstMessageNoted) {
  std::vector<std::string> lines;
  RunEvents events(std::make_unique<Recorder>(lines));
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
  auto sink = std::make_unique<Recorder>(lines);
  sink->failAfter = 1;
  Recorder* recorder = sink.get();
  RunEvents events(std::move(sink));
  events.EmitText("warning", "one");
  events.EmitText("warning", "two");  // fails
  recorder->failAfter = 1000;          // a sink given up stays given up
  events.EmitText("warning", "three");
  events.End(0);
  EXPECT_EQ(lines, std::vector<std::string>{"{\"event\":\"warning\",\"text\":\"one\"}\n"});
}

TEST(Events, ConsoleWarningsAndErrorsReachTheRegisteredStream) {
  std::vector<std::string> lines;
  RunEvents events(std::make_unique<Recorder>(lines));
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
