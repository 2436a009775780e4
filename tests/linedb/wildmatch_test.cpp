#include "linedb/wildmatch.h"

#include <gtest/gtest.h>

namespace trelkin {
namespace {

TEST(WildMatch, Table) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"ABC", "ABC", true},
      {"ABC", "#ABC", true},           // leading '#' ignored
      {"", "", true},
      {"", "*", true},
      {"", "**", true},                // collapses to '*'
      {"", "?", false},
      {"ABC", "A?C", true},
      {"AC", "A?C", false},
      {"AXB", "A*B", true},
      {"A*B", "A*B", true},
      {"HOME1", "HOME*", true},
      {"HOME", "HOME*", false},        // a trailing '*' needs a character left
      {"HOME", "*HOME", true},
      {"MYHOME", "*HOME", true},
      {"BAC", "*A*", true},
      {"BA", "*A*", false},            // text used up before the last '*'
      {"ABXCYD", "AB*C*D", true},
      {"ABCD", "A**D", true},
      {"ABC", "AB*BC", true},          // final segment overlaps the matched "AB"
      {"XA", "X*A*A*", false},
      {"XAAB", "X*A*A*", true},
      {"*AY", "*Y", false},            // '*' meets '*' in the text: literal
      {"ABCD", "*??D", true},
      {"A", "*???", false},            // final segment longer than the text
      {"#EDV2=ABC", "#*ED*=*", true},
      {"#EDV2=", "#*ED*=*", false},
      // Further consequences of the rules.
      {"A**B", "A**B", true},          // equality before the "**" collapse
      {"ABC", "##ABC", false},         // only one '#' is removed
      {"#ABC", "#ABC", false},         // the '#' is removed before the equality test
      {"AXBXC", "A*X*C", true},
      {"AXYBXC", "A*XB*C", false},     // no place holds the middle segment
      {"AXYXBC", "A*X?*C", true},
      {"ABC", "A?*", true},
      {"AB", "A?*", false},
      {"abc", "ABC", false},           // case-sensitive
      {"ABC", "ABCD", false},
      {"ABCD", "ABC", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildMatch(c.text, c.pattern), c.match) << '"' << c.text << "\" vs \"" << c.pattern << '"';
  }
}

TEST(UnderscoreToSpace, ReplacesEveryUnderscore) {
  EXPECT_EQ(UnderscoreToSpace("HOME_1a"), "HOME 1a");
  EXPECT_EQ(UnderscoreToSpace("#USA_Capitol_Hill"), "#USA Capitol Hill");
  EXPECT_EQ(UnderscoreToSpace("__"), "  ");
  EXPECT_EQ(UnderscoreToSpace(""), "");
}

}  // namespace
}  // namespace trelkin
