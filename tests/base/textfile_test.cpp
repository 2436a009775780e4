#include "base/textfile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace trelkin {
namespace {

using testing_support::TempDir;
using Lines = std::vector<std::pair<LineStatus, std::string>>;

// Reads every line of content (written to a file) with the given bound.
Lines ReadAll(const std::string& content, std::size_t maxLength = 90) {
  TempDir dir;
  dir.Write("f.txt", content);
  TextReader reader;
  EXPECT_TRUE(reader.Open(dir.File("f.txt")));
  Lines lines;
  std::string line;
  for (int guard = 0; guard < 10000; ++guard) {
    const LineStatus status = reader.ReadLine(line, maxLength);
    if (status == LineStatus::End) break;
    lines.emplace_back(status, line);
    if (status == LineStatus::ReadError) break;
  }
  EXPECT_EQ(reader.ReadLine(line, maxLength), LineStatus::End);
  EXPECT_TRUE(reader.Close());
  return lines;
}

constexpr LineStatus kOk = LineStatus::Ok;

TEST(TextReader, LineEnds) {
  struct Case {
    std::string content;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"a\nb\n", {{kOk, "a"}, {kOk, "b"}}},
      {"a\r\nb\r\n", {{kOk, "a"}, {kOk, "b"}}},
      {"a\r\nb\nc", {{kOk, "a"}, {kOk, "b"}, {kOk, "c"}}},  // mixed; last line unended
      {"a\n\n\r\nb", {{kOk, "a"}, {kOk, ""}, {kOk, ""}, {kOk, "b"}}},
      {"a\rb\r\n", {{kOk, "a\rb"}}},                         // inner CR is data
      {"a\r", {{kOk, "a"}}},                                 // CR before the end of file
      {"a\r\r\n", {{kOk, "a\r"}}},                           // only one CR is stripped
      {"\n", {{kOk, ""}}},
      // A final Ctrl-Z is ignored; elsewhere it is data.
      {"a\r\n\x1A", {{kOk, "a"}}},
      {"a\x1A", {{kOk, "a"}}},
      {"a\r\x1A", {{kOk, "a"}}},
      {"\x1A", {}},
      {"a\x1A\nb\n", {{kOk, "a\x1A"}, {kOk, "b"}}},
      {"a\n\x1A\x1A", {{kOk, "a"}, {kOk, "\x1A"}}},
      {"\xC3\xA4\x84\n", {{kOk, "\xC3\xA4\x84"}}},         // bytes pass unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.content), c.lines) << testing::PrintToString(c.content);
}

TEST(TextReader, BoundAndBinary) {
  const std::string max(90, 'x');
  const Lines expected = {{kOk, max},
                          {LineStatus::TooLong, max},  // kept part only
                          {kOk, "next"},
                          {LineStatus::Binary, "ab"},
                          {kOk, "after"},
                          {LineStatus::TooLong, std::string(90, 'z')},
                          {kOk, "end"}};
  std::string content = max + "\r\n" + max + "y\r\nnext\n";
  content += std::string("a\0b\n", 4);
  content += "after\n" + std::string(20000, 'z') + "\nend";
  EXPECT_EQ(ReadAll(content), expected);
}

TEST(TextReader, CrLfAcrossBufferBoundary) {
  // The CR of a line end falls on the last byte of the reader's buffer.
  for (std::size_t length : {4094u, 4095u, 4096u, 4097u}) {
    const std::string first(length, 'q');
    const Lines lines = ReadAll(first + "\r\nsecond\r\n", 5000);
    ASSERT_EQ(lines.size(), 2u) << length;
    EXPECT_EQ(lines[0].second, first) << length;
    EXPECT_EQ(lines[1].second, "second") << length;
  }
  // A final Ctrl-Z just beyond the buffer.
  const Lines lines = ReadAll(std::string(4095, 'r') + "\r\x1A", 5000);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second, std::string(4095, 'r'));
}

// Plain bytes are taken in runs up to the next line end, CR, NUL or
// Ctrl-Z; the marks still count where a run meets the bound or the end of
// the reader's buffer.
TEST(TextReader, MarksAtTheBoundAndAtBufferEnds) {
  const std::string x(4096, 'x');  // fills the reader's buffer exactly
  struct Case {
    const char* name;
    std::string content;
    std::size_t bound;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"NUL past the bound", std::string(100, 'a') + std::string(1, '\0') + "b\r\n", 90,
       {{LineStatus::Binary, std::string(90, 'a')}}},
      {"exactly the bound, then CR LF", std::string(90, 'a') + "\r\nb", 90, {{kOk, std::string(90, 'a')}, {kOk, "b"}}},
      {"final Ctrl-Z first in the next buffer", x + "\x1A", 5000, {{kOk, x}}},
      {"inner Ctrl-Z first in the next buffer", x + "\x1Ay\n", 5000, {{kOk, x + "\x1Ay"}}},
      {"inner CR first in the next buffer", x + "\ry\r\n", 5000, {{kOk, x + "\ry"}}},
      {"NUL first in the next buffer", x + std::string(1, '\0') + "\n", 5000, {{LineStatus::Binary, x}}},
      {"LF first in the next buffer, over the bound", x + "\nz", 10,
       {{LineStatus::TooLong, std::string(10, 'x')}, {kOk, "z"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.content, c.bound), c.lines) << c.name;
}

TEST(TextReader, EmptyOpenAndErrors) {
  TempDir dir;
  dir.Write("empty", "");
  dir.Write("ctrlz", "\x1A");
  dir.Write("one", "\n");
  dir.Write("ctrlz2", "\x1A\x1A");
  TextReader reader;
  const std::pair<const char*, bool> empties[] = {
      {"empty", true}, {"ctrlz", true}, {"one", false}, {"ctrlz2", false}};
  for (const auto& [name, empty] : empties) {
    ASSERT_TRUE(reader.Open(dir.File(name))) << name;
    EXPECT_EQ(reader.Empty(), empty) << name;
    EXPECT_TRUE(reader.Close());
  }
  EXPECT_FALSE(reader.Open(dir.File("missing")));
  EXPECT_FALSE(reader.IsOpen());
  EXPECT_FALSE(reader.Open(dir.path()));  // a directory is no text file
  std::string line = "old";
  EXPECT_EQ(reader.ReadLine(line, 10), LineStatus::ReadError);
  EXPECT_TRUE(reader.Close());  // closing a closed reader is harmless
}

TEST(TextReader, ReadFailureIsReported) {
  // Reading a process's memory at offset 0 fails with an I/O error on Linux.
  TextReader reader;
  if (!reader.Open("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_FALSE(reader.Empty());
  std::string line;
  EXPECT_EQ(reader.ReadLine(line, 90), LineStatus::ReadError);
}

}  // namespace
}  // namespace trelkin
