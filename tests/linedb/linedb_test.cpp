#include "linedb/linedb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/text.h"
#include "support/process.h"

namespace trelkin {
namespace {

using testing_support::TempDir;

class LineDb : public ::testing::Test {
 protected:
  void SetUp() override { Init(1050); }

  void Init(int32_t lines) {
    db_.SetMaxLines(lines);
    ASSERT_TRUE(db_.Init());
    db_.SetSkipComments(true);
  }
  // Writes content to name and loads it.
  bool Load(const std::string& content, const std::string& section = "",
            const std::string& name = "db.ini", const LongValueRule* longValues = nullptr) {
    dir_.Write(name, content);
    return db_.Load(dir_.File(name), section, longValues);
  }
  std::string Get(const std::string& section, const std::string& key) {
    std::string value = "<none>";
    db_.Get(section, key, value);
    return value;
  }
  std::string Path(const std::string& name = "db.ini") const { return dir_.File(name); }

  TempDir dir_;
  LineDatabase db_;
};

TEST_F(LineDb, CommentsOnlyFile) {
  const std::string content = "; settings\r\n\r\n   \r\n;[TRELKIN]\r\n";
  ASSERT_TRUE(Load(content)) << db_.Error();
  EXPECT_EQ(db_.LineCount(), 0);
  EXPECT_EQ(db_.Error(), "");
  EXPECT_EQ(Get("General", "Verbose"), "<none>");
  EXPECT_FALSE(Load(content, "trelkin"));
  EXPECT_EQ(db_.Error(), "Section TRELKIN not found in " + Path() + ".");
}

TEST_F(LineDb, OpenAndEmptyErrors) {
  EXPECT_FALSE(db_.Load(Path("missing.ini"), ""));
  EXPECT_EQ(db_.Error(), "Could not open file " + Path("missing.ini") + ".");
  EXPECT_FALSE(Load(""));
  EXPECT_EQ(db_.Error(), "File " + Path() + " is empty.");
  EXPECT_FALSE(db_.Load(dir_.path(), ""));  // a folder is not a file
  EXPECT_EQ(db_.Error(), "Could not open file " + dir_.path() + ".");
}

TEST_F(LineDb, LineLengthCountsTrailingBlanks) {
  const std::string max = "[S]\r\nK=" + std::string(88, 'v');  // 90 characters
  ASSERT_TRUE(Load(max + "\r\n")) << db_.Error();
  EXPECT_EQ(Get("S", "K"), std::string(88, 'v'));
  ASSERT_TRUE(Load("[S]\r\nK=" + std::string(82, 'v') + std::string(6, ' ') + "\r\n")) << db_.Error();
  EXPECT_EQ(Get("S", "K"), std::string(82, 'v'));  // 84 + 6 blanks: blanks trimmed

  // The line number counts every line read, comments and blank lines too.
  struct Case {
    std::string content;
    std::string line;
  };
  const Case failing[] = {
      {"; c\r\n\r\n" + std::string(91, 'x') + "\r\n", "3"},
      {"[S]\r\n" + std::string(85, 'x') + std::string(6, ' ') + "\r\n", "2"},
      {"[S]\r\nA=1\r\n" + std::string(1 << 20, 'x'), "3"},  // huge unended line
      {std::string("[S]\r\nA=\0\r\n", 10), "2"},               // binary file
  };
  for (const Case& c : failing) {
    Load("[S]\r\nA=1\r\n");
    EXPECT_FALSE(Load(c.content));
    EXPECT_EQ(db_.Error(), "Error reading " + Path() + ", Line " + c.line + ".");
    EXPECT_EQ(db_.LineCount(), 0);
  }
}

TEST_F(LineDb, LongValuesOnlyWhereTheRuleAllowsThem) {
  const LongValueRule rule{"Device", {"COM1", "COM2"}, 200};
  const std::string longest(200, 'd');
  const std::string longer(150, 'e');
  ASSERT_TRUE(Load("[General]\r\nA=1\r\n[COM1]\r\nDevice=" + longest + "\r\nSpeed=4800\r\n[com2] ; second\r\n"
                   "device=" + longer + "   \r\n",
                   "", "db.ini", &rule))
      << db_.Error();
  EXPECT_EQ(Get("COM1", "Device"), longest);
  EXPECT_EQ(Get("COM2", "DEVICE"), longer);
  EXPECT_EQ(Get("COM1", "Speed"), "4800");
  EXPECT_EQ(Get("General", "A"), "1");
  // A later load reuses the slots for short lines.
  ASSERT_TRUE(Load("[COM1]\r\nDevice=x\r\n", "", "db.ini", &rule)) << db_.Error();
  EXPECT_EQ(Get("COM1", "Device"), "x");

  struct Case {
    const char* what;
    std::string content;
    std::string error;  // after "Error reading <file>, Line "
  };
  const std::string v91 = std::string(91, 'v');
  const Case refused[] = {
      {"value past the bound", "[COM1]\r\nDevice=" + longest + "d\r\n",
       "2: a Device= value may be at most 200 characters long."},
      {"blanks count", "[COM1]\r\nDevice=" + longest + " \r\n",
       "2: a Device= value may be at most 200 characters long."},
      {"another section", "[General]\r\nDevice=" + v91 + "\r\n", "2."},
      {"before any section", "Device=" + v91 + "\r\n[COM1]\r\n", "1."},
      {"a section that only begins alike", "[COM10]\r\nDevice=" + v91 + "\r\n", "2."},
      {"another key", "[COM1]\r\nSpeed=" + v91 + "\r\n", "2."},
      {"a comment", "[COM1]\r\n;Device=" + v91 + "\r\n", "2."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Load(c.content, "", "db.ini", &rule));
    EXPECT_EQ(db_.Error(), "Error reading " + Path() + ", Line " + c.error);
  }
  // Without the rule every line keeps the 90 characters.
  EXPECT_FALSE(Load("[COM1]\r\nDevice=" + v91 + "\r\n"));
  EXPECT_EQ(db_.Error(), "Error reading " + Path() + ", Line 2.");
}

TEST_F(LineDb, CapacityLimit) {
  Init(50);
  std::string fifty = "[S]\r\n";
  for (int i = 1; i < 50; ++i) fifty += "K" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  ASSERT_TRUE(Load(fifty + "; trailing\r\n\r\n; comments\r\n")) << db_.Error();
  EXPECT_EQ(db_.LineCount(), 50);
  EXPECT_EQ(Get("S", "K49"), "49");
  EXPECT_FALSE(Load(fifty + "K50=50\r\n"));
  EXPECT_EQ(db_.Error(), "Too many lines in " + Path() + ".");
  EXPECT_EQ(db_.LineCount(), 0);

  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "K=1\n";
  EXPECT_FALSE(Load(huge));
  EXPECT_EQ(db_.Error(), "Too many lines in " + Path() + ".");
}

TEST_F(LineDb, InitLimits) {
  db_.SetMaxLines(7201);
  EXPECT_FALSE(db_.Init());
  db_.SetMaxLines(INT32_MAX);  // no block count overflow
  EXPECT_FALSE(db_.Init());
  db_.SetMaxLines(7200);
  ASSERT_TRUE(db_.Init());
  std::string lines;
  for (int i = 0; i < 7200; ++i) lines += "L" + std::to_string(i) + "\n";
  db_.SetSkipComments(true);
  ASSERT_TRUE(Load("[S]\n" + lines.substr(lines.find('\n') + 1))) << db_.Error();
  EXPECT_EQ(db_.LineCount(), 7200);
  EXPECT_FALSE(Load(lines + "one more\n"));
}

TEST_F(LineDb, SectionFilter) {
  const std::string content =
      "Before=1\r\n"
      "[trelkin]\r\n"
      "A=1\r\n"
      "; comment\r\n"
      "[Other]\r\n"
      "B=2\r\n"
      "[TRELKIN]   \r\n"
      "C=3\r\n"
      "[TRELKIN] ; with text\r\n"
      "D=4\r\n"
      "[Last]\r\n"
      "E=5\r\n";
  ASSERT_TRUE(Load(content, "Trelkin")) << db_.Error();
  // [trelkin], A, [TRELKIN], C; the header with more text ends the section.
  EXPECT_EQ(db_.LineCount(), 4);
  EXPECT_EQ(Get("TRELKIN", "A"), "1");
  EXPECT_EQ(Get("TRELKIN", "C"), "<none>");  // only the first occurrence is searched
  EXPECT_EQ(Get("Other", "B"), "<none>");
  EXPECT_EQ(Get("Last", "E"), "<none>");

  // Without the filter everything but comments and blank lines is kept.
  ASSERT_TRUE(Load(content));
  EXPECT_EQ(db_.LineCount(), 11);
  EXPECT_EQ(Get("Last", "E"), "5");
  EXPECT_EQ(Get("Other", "Before"), "<none>");  // before the first header: never found
}

TEST_F(LineDb, Lookup) {
  const std::string content =
      "Port=COM9\r\n"
      "[General]\r\n"
      "Verbose=2\r\n"
      "Port=COM2\r\n"
      "Port=COM3\r\n"
      "[COM2] ; the GPS\r\n"
      "Speed =4800\r\n"
      " Speed=2400\r\n"
      "%s\r\n"
      "[COM3]\r\n"
      "Late=1\r\n"
      "[Late=2\r\n"
      "[TRELKIN]\r\n"
      "HOME 1a=USA Capitol Hill  \r\n"
      "WPT123= Tower\r\n"
      "\xC3\xA4rger=umlaut\r\n"
      "[COM3]\r\n"
      "Later=2\r\n";
  for (const char* speedLine : {"SPEED=9600", "speed=9600", "Speed=9600"}) {
    std::string text = content;
    text.replace(text.find("%s"), 2, speedLine);
    ASSERT_TRUE(Load(text)) << db_.Error();
    EXPECT_EQ(Get("COM2", "Speed"), "9600") << speedLine;
    EXPECT_EQ(Get("com2", "SPEED"), "9600") << speedLine;
  }
  EXPECT_EQ(Get("General", "Verbose"), "2");
  EXPECT_EQ(Get("General", "Port"), "COM2");      // first occurrence wins
  EXPECT_EQ(Get("TRELKIN", "home 1a"), "USA Capitol Hill");
  EXPECT_EQ(Get("TRELKIN", "WPT123"), " Tower");  // a blank after "=" is value
  EXPECT_EQ(Get("TRELKIN", "\xC3\x84RGER"), "umlaut");
  EXPECT_EQ(Get("COM3", "Late"), "1");
  EXPECT_EQ(Get("COM3", "Later"), "<none>");      // later section of the same name
  EXPECT_EQ(Get("COM2", "Late"), "<none>");       // beyond the next "[" line
  EXPECT_EQ(Get("COM2", "Speed "), "4800");       // the blank belongs to the key
  EXPECT_EQ(Get("Missing", "Speed"), "<none>");
  EXPECT_EQ(Get("COM2", "[COM3]"), "<none>");
  EXPECT_EQ(Get("COM3", "[Late"), "<none>");     // a "[" line ends the section, key or not
}

TEST_F(LineDb, LongKeysAndSectionsAreCut) {
  const std::string key40(40, 'K');
  const std::string section39(39, 'S');
  ASSERT_TRUE(Load("[" + section39 + "X]\r\n" + key40 + "\r\n" + key40 + "=v\r\n")) << db_.Error();
  // The header text is cut to 40: "[" + 39 characters, so [SSS...X] matches.
  // The key text is cut to 40 too: the bare 40-character line matches first
  // and holds no value.
  EXPECT_EQ(Get(section39 + "Y", key40 + "=ignored"), "");
}

TEST_F(LineDb, FailedLoadLeavesNothing) {
  ASSERT_TRUE(Load("[General]\r\nVerbose=2\r\n", "", "trelkin.ini"));
  EXPECT_EQ(Get("General", "Verbose"), "2");
  EXPECT_FALSE(Load("[OTHER]\r\nX=1\r\n", "TRELKIN", "trelkin.db"));
  EXPECT_EQ(Get("General", "Verbose"), "<none>");
  EXPECT_EQ(db_.LineCount(), 0);
  ASSERT_TRUE(Load("[TRELKIN]\r\nX=1\r\n", "TRELKIN", "trelkin.db"));
  EXPECT_EQ(db_.Error(), "");
}

TEST_F(LineDb, WithoutSkipCommentsEveryLineIsKept) {
  db_.SetSkipComments(false);
  ASSERT_TRUE(Load("; c\r\n\r\n[S]\r\nK=1   \r\n")) << db_.Error();
  EXPECT_EQ(db_.LineCount(), 4);
  EXPECT_EQ(Get("S", "K"), "1");
  EXPECT_FALSE(Load("[S]\r\nK=1\r\n", "S"));
  EXPECT_EQ(db_.Error(), "Section S not found in " + Path() + ".");
}

TEST(LineDbInternal, ErrorsEndWith255) {
  EXPECT_EXIT(
      {
        LineDatabase db;
        db.SetMaxLines(0);
        db.Init();
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_EXIT(
      {
        TempDir dir;
        dir.Write("f", "line\n");
        LineDatabase db;
        db.Load(dir.File("f"), "");
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(UpperCaseTest, Mapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abc xyz 09 [com2]", "ABC XYZ 09 [COM2]"},
      {"ABC", "ABC"},
      {"", ""},
      // UTF-8 ä ö ü ß
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},
      // code page 437 ä ö ü ß
      {"\x84\x94\x81\xE1", "\x8E\x99\x9A\xE1"},
      // Other UTF-8 characters keep their bytes, even where a byte equals a
      // code page 437 umlaut: Ą (C4 84), Ô (C3 94), Á (C3 81), em dash (E2 80 94),
      // and U+10081 (F0 90 82 81); é stays é.
      {"\xC4\x84\xC3\x94\xC3\x81\xE2\x80\x94\xF0\x90\x82\x81\xC3\xA9",
       "\xC4\x84\xC3\x94\xC3\x81\xE2\x80\x94\xF0\x90\x82\x81\xC3\xA9"},
      // Bytes outside a well-formed sequence are code page 437.
      {"\xC3" "a\x84", "\xC3" "A\x8E"},       // lead byte without continuation
      {"\xE2\x84", "\xE2\x8E"},              // sequence cut short at the end
      {"\xC0\x84", "\xC0\x8E"},              // overlong lead byte
      {"\xED\xA0\x81", "\xED\xA0\x9A"},      // surrogate: not UTF-8
      {"x\x94y\xC3\xB6z", "X\x99Y\xC3\x96Z"},  // both encodings in one text
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    UpperCase(text);
    EXPECT_EQ(text, c.out) << testing::PrintToString(c.in);
  }
}

}  // namespace
}  // namespace trelkin
