// The channels a front end hands the program: their names, the event sink
// on a descriptor or a file, and the lifeline cut by its end or a byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/event_sink.h"
#include "platform/front_end_channel.h"
#include "platform/lifeline.h"
#include "support/process.h"
#include "support/wait.h"

namespace trelkin {
namespace {

using Kind = ChannelName::Kind;

// Parsing is strict: lower-case prefixes, plain decimal digits and nothing after them. 4294967299
// is 2^32 + 3, which would pass for descriptor 3 if it were cut to 32 bits, and the twenty nines
// exceed even 64 bits. Both must be Bad rather than wrapped.
TEST(FrontEnd, ChannelNames) {
  struct Case {
    const char* value;
    Kind kind;
    uint64_t number;
    const char* path;
  };
  const Case cases[] = {
      {"", Kind::None, 0, ""},
      {"fd:3", Kind::Descriptor, 3, ""},
      {"fd:0", Kind::Descriptor, 0, ""},
      {"handle:1234", Kind::Handle, 1234, ""},
      {"file:/tmp/x y.jsonl", Kind::File, 0, "/tmp/x y.jsonl"},
      {"file:", Kind::Bad, 0, ""},
      {"fd:", Kind::Bad, 0, ""},
      {"fd:-1", Kind::Bad, 0, ""},
      {"fd:3 ", Kind::Bad, 0, ""},
      {"fd:0x3", Kind::Bad, 0, ""},
      {"fd:4294967299", Kind::Bad, 0, ""},
      {"handle:99999999999999999999", Kind::Bad, 0, ""},
      {"FD:3", Kind::Bad, 0, ""},
      {"3", Kind::Bad, 0, ""},
  };
  for (const Case& c : cases) {
    const ChannelName channel = ParseChannelName(c.value);
    EXPECT_EQ(channel.kind, c.kind) << c.value;
    // The number is compared just for the kinds that carry one; the path is compared for every row
    // and is empty except for a file.
    if (c.kind == Kind::Descriptor || c.kind == Kind::Handle) {
      EXPECT_EQ(channel.number, c.number) << c.value;
    }
    EXPECT_EQ(channel.path, c.path) << c.value;
  }
}

TEST(FrontEnd, UnusableEventValuesAreExplained) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // The read end p[0] is an open descriptor with the wrong direction, so its row needs a check of
  // the access mode, not just of whether the descriptor exists.
  const struct {
    std::string value, problem;
  } cases[] = {
      {"bogus", "TRELKIN_EVENTS=bogus is not fd:N or file:PATH; no events are written"},
      {"handle:5", "TRELKIN_EVENTS=handle:5: handles are for Windows, here use fd:N; no events are written"},
      {"fd:999", "TRELKIN_EVENTS=fd:999: descriptor 999 is not open for writing; no events are written"},
      {"fd:" + std::to_string(p[0]),
       "TRELKIN_EVENTS=fd:" + std::to_string(p[0]) + ": descriptor " + std::to_string(p[0]) +
           " is not open for writing; no events are written"},
      {"file:/nonexistent-folder/ev", "TRELKIN_EVENTS=file:/nonexistent-folder/ev: No such file or directory; no events are written"},
  };
  for (const auto& c : cases) {
    const EventSinkRequest request = OpenEventSink(c.value);
    EXPECT_EQ(request.sink, nullptr) << c.value;
    EXPECT_EQ(request.problem, c.problem);
  }
  // An empty value means that no events were asked for: there is no sink, but no problem text
  // either.
  const EventSinkRequest none = OpenEventSink("");
  EXPECT_EQ(none.sink, nullptr);
  EXPECT_EQ(none.problem, "");
  close(p[0]);
  close(p[1]);
}

TEST(FrontEnd, EventLinesGoToADescriptorAndAreAppendedToAFile) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);  // a front end's non-blocking pipe still gets whole lines
  {
    // The request lives in this inner block, so its sink is destroyed before the check further
    // down that p[1] is still open.
    EventSinkRequest request = OpenEventSink("fd:" + std::to_string(p[1]));
    ASSERT_NE(request.sink, nullptr) << request.problem;
    EXPECT_TRUE(request.sink->Write("{\"event\":\"end\"}\n"));
    EXPECT_EQ(fcntl(p[1], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "kept from programs it might start";
  }
  char got[64] = {};
  // The line is 16 bytes with its newline. The zero-filled buffer ends the string for the
  // comparison that follows.
  EXPECT_EQ(read(p[0], got, sizeof got), 16);
  EXPECT_EQ(std::string(got), "{\"event\":\"end\"}\n");
  // F_GETFL fails with -1 on a closed descriptor, so a result of 0 or more proves it is open.
  EXPECT_EQ(fcntl(p[1], F_GETFL) >= 0, true) << "an inherited descriptor stays open";
  close(p[0]);
  close(p[1]);

  testing_support::TempDir dir;
  dir.Write("ev.jsonl", "earlier run\n");
  // Each pass opens the file anew, so a sink that truncated on opening would lose the earlier run
  // and the first line.
  for (const char* line : {"one\n", "two\n"}) {
    EventSinkRequest request = OpenEventSink("file:" + dir.File("ev.jsonl"));
    ASSERT_NE(request.sink, nullptr) << request.problem;
    EXPECT_TRUE(request.sink->Write(line));
  }
  EXPECT_EQ(dir.Read("ev.jsonl"), "earlier run\none\ntwo\n");
}

TEST(FrontEnd, AReaderThatStopsReadingIsGivenUpAfterThePatience) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Nobody reads p[0], so the pipe fills up. The short patience of 50 ms keeps the last, failing
  // write from holding up the test.
  EventSinkRequest request = OpenEventSink("fd:" + std::to_string(p[1]), std::chrono::milliseconds(50));
  ASSERT_NE(request.sink, nullptr);
  const std::string line(1000, 'x');
  // Counts the lines accepted. The cap of 1000 ends the loop even if no write ever fails, and the
  // first check below then reports it.
  int written = 0;
  while (request.sink->Write(line) && written < 1000) ++written;
  EXPECT_LT(written, 1000) << "a full pipe fails the write";
  // A Linux pipe holds 65536 bytes by default, so at most 65 lines of 1000 bytes fit; 60 leaves
  // some slack.
  EXPECT_GE(written, 60) << "the pipe took lines while it had room";
  close(p[0]);
  close(p[1]);
}

TEST(FrontEnd, TheLifelineIsCutByItsEndOrAByte) {
  for (const bool byte : {false, true}) {
    SCOPED_TRACE(byte ? "a byte" : "the end");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // The callback runs on the watching thread and holds its own reference to the counter, so the
    // counter lives as long as the callback does, whatever this scope does.
    auto cuts = std::make_shared<std::atomic<int>>(0);
    EXPECT_EQ(StartLifeline("fd:" + std::to_string(p[0]), [cuts] { ++*cuts; }), "");
    EXPECT_EQ(cuts->load(), 0);
    if (byte) {
      // The write end stays open here, so the byte alone must cause the cut, not the end of the
      // pipe.
      ASSERT_EQ(write(p[1], "x", 1), 1);
    } else {
      close(p[1]);
    }
    // The cut comes from another thread, so the test has to wait for it instead of checking at
    // once.
    EXPECT_TRUE(testing_support::Eventually([&] { return cuts->load() == 1; }));
    // In the other case p[1] is already closed, and closing the number again could hit a
    // descriptor opened since.
    if (byte) close(p[1]);
    // The watching thread is gone after its one cut; its descriptor stays the caller's.
    close(p[0]);
  }
}

TEST(FrontEnd, UnusableLifelineValuesAreExplained) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string w = std::to_string(p[1]);
  // An empty value asks for no lifeline, which is not an error, so the text is empty as it is
  // after a successful start.
  EXPECT_EQ(StartLifeline("", [] {}), "");
  EXPECT_EQ(StartLifeline("file:/tmp/x", [] {}), "TRELKIN_LIFELINE=file:/tmp/x is not fd:N; the run goes on without it");
  EXPECT_EQ(StartLifeline("handle:7", [] {}),
            "TRELKIN_LIFELINE=handle:7: handles are for Windows, here use fd:N; the run goes on without it");
  // The write end is open but cannot be read, the mirror image of the read end offered to the
  // event sink.
  EXPECT_EQ(StartLifeline("fd:" + w, [] {}),
            "TRELKIN_LIFELINE=fd:" + w + ": descriptor " + w + " is not open for reading; the run goes on without it");
  close(p[0]);
  close(p[1]);
}

}  // namespace
}  // namespace trelkin
