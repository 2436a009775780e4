/*
 * Tables of texts pin down which spellings ParseInteger and ParseReal take and which they refuse.
 * The output variable starts at a value that no case expects, which shows both that success stores
 * a result and that refusal leaves it alone. Both parsers skip leading blanks but refuse tabs and
 * trailing blanks.
 */
#include "base/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace trelkin {
namespace {

TEST(ParseInteger, Accepted) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // A $ marks hexadecimal and follows the sign, so -$10 is -16. The limits are those of a signed
  // 32-bit number, although the result is an int64_t.
  const Case cases[] = {
      {"0", 0},
      {"9", 9},
      {"  42", 42},
      {"+7", 7},
      {"-1", -1},
      {" -65537", -65537},
      {"$10", 16},
      {"$ff", 255},
      {"$7FFFFFFF", 2147483647},
      {"-$10", -16},
      {"-$80000000", -2147483648LL},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"000000000000000000001", 1},  // leading zeros are not an overflow
  };
  for (const Case& c : cases) {
    int64_t value = 12345;
    EXPECT_TRUE(ParseInteger(c.text, value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ParseInteger, RejectedLeavesValue) {
  // The range cases lie one past each limit; $80000000 is 2147483648 and fails, while its negative
  // is accepted above.
  for (const char* text :
       {"", " ", "$", "-", "+", "-$", "$-1", "12 ", "1x", "0x10", "$1G", "1.0", "\t1", "+-1",
        "--1", "2147483648", "-2147483649", "$80000000", "$FFFFFFFF", "99999999999999999999999",
        "1e3", "- 1"}) {
    int64_t value = 12345;
    EXPECT_FALSE(ParseInteger(text, value)) << '"' << text << '"';
    EXPECT_EQ(value, 12345) << text;
  }
}

TEST(ParseReal, Accepted) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"0", 0.0},       {"10", 10.0},     {"  3600.0", 3600.0}, {"-0.5", -0.5},
      {"+2.25", 2.25},  {"1e3", 1000.0},  {"1.5E-1", 0.15},     {"2e+2", 200.0},
      {".5", 0.5},      {"5.", 5.0},      {"007.50", 7.5},
  };
  for (const Case& c : cases) {
    double value = 99.0;
    EXPECT_TRUE(ParseReal(c.text, value)) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

TEST(ParseReal, RejectedLeavesValue) {
  // A point needs a digit on at least one side, and an exponent needs digits. Words, hexadecimal
  // and overflow such as 1e999 are refused, though strtod would recognise them.
  for (const char* text : {"", " ", ".", "-", "+.", "e5", "1e", "1e+", "1.2.3", "1,5", "10s",
                           "10 ", "$10", "0x1p3", "inf", "nan", "-inf", "1e999", "--1", "\t1"}) {
    double value = 99.0;
    EXPECT_FALSE(ParseReal(text, value)) << '"' << text << '"';
    EXPECT_EQ(value, 99.0) << text;
  }
}

}  // namespace
}  // namespace trelkin
