#include "nmea/checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace trelkin {
namespace {

TEST(HexByte, UpperCaseTwoDigits) {
  EXPECT_EQ(HexByte(0x3E), "3E");
  EXPECT_EQ(HexByte(5), "05");
  EXPECT_EQ(HexByte(0), "00");
  EXPECT_EQ(HexByte(0xFF), "FF");
  EXPECT_EQ(HexByte(0xA0), "A0");
}

TEST(HexToByte, LengthAndDigitRules) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t after;  // value after the call, starting from 0x5A
  };
  const Case cases[] = {
      {"ff", true, 0xFF}, {"FF", true, 0xFF}, {"3e", true, 0x3E}, {"00", true, 0x00},
      {"09", true, 0x09}, {"aF", true, 0xAF},
      // Two characters that are not both digits: false, byte cleared.
      {"G0", false, 0}, {"0g", false, 0}, {" 1", false, 0}, {"+1", false, 0},
      {"$F", false, 0}, {"1 ", false, 0}, {"-1", false, 0},
      // Any other length: false, byte left alone.
      {"", false, 0x5A}, {"1", false, 0x5A}, {"123", false, 0x5A}, {"$FF", false, 0x5A},
  };
  for (const Case& c : cases) {
    uint8_t value = 0x5A;
    EXPECT_EQ(HexToByte(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.after) << c.text;
  }
}

TEST(NmeaChecksum, ExistingDigitsNeverCount) {
  for (const char* text : {"$PMGNCMD,VERSION", "$PMGNCMD,VERSION*", "$PMGNCMD,VERSION*28",
                           "$PMGNCMD,VERSION*00", "$PMGNCMD,VERSION*zz"}) {
    EXPECT_EQ(NmeaChecksum(text), 0x28) << text;
  }
  EXPECT_EQ(NmeaChecksum("$PMGNCMD,HANDON*"), 0x70);
  EXPECT_EQ(NmeaChecksum("$PMGNCMD,HANDOFF*"), 0x3E);
  EXPECT_EQ(NmeaChecksum("$PMGNCMD,WAYPOINT*"), 0x71);
}

TEST(NmeaChecksum, EdgeTexts) {
  // The first character is skipped whatever it is; "*" is implied.
  EXPECT_EQ(NmeaChecksum("abc"), 0x01);
  EXPECT_EQ(NmeaChecksum(""), 0);
  EXPECT_EQ(NmeaChecksum("$"), 0);
  EXPECT_EQ(NmeaChecksum("$*"), 0);
  EXPECT_EQ(NmeaChecksum("*"), 0);
  // 5 characters with "*" third-last: digits removed.
  EXPECT_EQ(NmeaChecksum("$A*41"), 0x41);
  EXPECT_EQ(NmeaChecksum("$A*00"), 0x41);
  // 4 characters are never shortened: "*" and digit enter the sum.
  EXPECT_EQ(NmeaChecksum("$*41"), '*' ^ '4' ^ '1');
  // "*" plus a single digit is not a checksum.
  EXPECT_EQ(NmeaChecksum("$AB*4"), 'A' ^ 'B' ^ '*' ^ '4');
  // An earlier "*" is ordinary data.
  EXPECT_EQ(NmeaChecksum("$A*BC*"), 'A' ^ '*' ^ 'B' ^ 'C');
}

TEST(ChecksumValid, Cases) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"$PMGNCMD,VERSION*28", true},
      {"$PMGNCMD,VERSION*29", false},
      {"$PMGNCMD,HANDOFF*3e", true},  // lower-case digits accepted
      {"$PMGNCMD,HANDOFF*3E", true},
      {"$PMGNCMD,HANDOFF*3G", false},
      {"$PMGNCMD,HANDOFF*", false},
      {"$PMGNCMD,VERSION", false},    // no checksum, "ON" is not hexadecimal
      {"$A*41", true},
      {"$A*42", false},
      {"$*00", false},                // 4 characters or fewer
      {"", false},
      {"$", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ChecksumValid(c.text), c.valid) << c.text;
}

TEST(WithChecksum, AppendsDigits) {
  EXPECT_EQ(WithChecksum("$PMGNCMD,VERSION*"), "$PMGNCMD,VERSION*28");
  EXPECT_TRUE(ChecksumValid(WithChecksum("$PMGNWPL,4807.038,N,01131.000,E,0,M,HOME,,a*")));
}

TEST(WithChecksum, SumsEverythingBeforeTheFinalStar) {
  // A "*" and one character right before the final "*" are data, not old
  // digits: the sum covers them and the result passes the check.
  for (const char* text : {"$PMGNRTE,3,1,c,1,A*b*", "$X*1*", "&h*****,\r*a*", "$**"}) {
    const std::string summed = WithChecksum(text);
    EXPECT_TRUE(ChecksumValid(summed)) << summed;
  }
  EXPECT_EQ(WithChecksum("$X*1*"), "$X*1*" + HexByte('X' ^ '*' ^ '1'));
}

TEST(FieldEnd, RouteSentence) {
  // Delimiters at 9, 11, 13, 15, 17, 22, 24, 29 and 31 (the "*"); 33 characters.
  const std::string s = "$PMGNRTE,2,1,c,1,HOME,a,ABCD,b*5F";
  ASSERT_EQ(s.size(), 33u);
  const uint8_t positions[] = {9, 11, 13, 15, 17, 22, 24, 29, 31, 33, 0};
  for (uint8_t n = 1; n <= 11; ++n) EXPECT_EQ(FieldEnd(s, n), positions[n - 1]) << int(n);
  EXPECT_EQ(FieldEnd(s, 0), 0);
}

TEST(FieldEnd, LastDelimiterCountsOnce) {
  EXPECT_EQ(FieldEnd("$,", 1), 2);
  EXPECT_EQ(FieldEnd("$,", 2), 0);
  EXPECT_EQ(FieldEnd("", 1), 0);
  EXPECT_EQ(FieldEnd("$", 1), 1);
  // Cutting field 2 from FieldEnd(1)+1 to FieldEnd(2)-1.
  const std::string s = "$PMGNCMD,VERSION*28";
  const uint8_t from = FieldEnd(s, 1) + 1, to = FieldEnd(s, 2) - 1;
  EXPECT_EQ(s.substr(from - 1, to - from + 1), "VERSION");
}

}  // namespace
}  // namespace trelkin
