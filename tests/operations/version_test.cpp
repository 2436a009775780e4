// ParseVersion on version sentences the receiver could deliver: the number
// syntax of the type id, and which fields each form of the sentence fills.
// QueryVersion over an in-memory line: which answers end it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/runsettings.h"
#include "fakes/fake_line.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "operations/device.h"

namespace trelkin {
namespace {

// A session on an in-memory line and a clock the test moves.
struct Bench {
  RunSettings settings;
  fakes::FakeClock clock;
  const TickClock ticks{clock, 0};
  fakes::FakePort port{clock};
  Session session{settings, port, clock, ticks};
};

TEST(ParseVersion, FieldsAndTypeIdSyntax) {
  const struct {
    const char* sentence;
    int typeId;
    const char* revision;
    const char* name;
    const char* databases;
  } cases[] = {
      // Hexadecimal after "$", either case; sign and leading blanks; low 8 bits.
      {"$PMGNVER,$1f,2.30,HEX,DB*00", 31, "2.30", "HEX", "DB"},
      {"$PMGNVER, -1,1.0,NEG*00", 255, "1.0", "NEG", "(none)"},
      {"$PMGNVER,+$101,1.0,PLUS*00", 1, "1.0", "PLUS", "(none)"},
      // Not a number: the type id becomes 0 and nothing else is read.
      {"$PMGNVER,15 ,2.30,TRAIL*00", 0, "", "unknown", "(none)"},
      {"$PMGNVER,$,2.30,BARE*00", 0, "", "unknown", "(none)"},
      {"$PMGNVER,1.5,2.30,REAL*00", 0, "", "unknown", "(none)"},
      // Two fields: the second is the last one, so it is taken as the name.
      {"$PMGNVER,15,2.30*4A", 15, "", "2.30", "(none)"},
      // Only "*" and the digits after the third comma: no databases.
      {"$PMGNVER,15,2.30,NAME,*4A", 15, "2.30", "NAME", "(none)"},
      // Not a version sentence, even when it contains one.
      {"$PMGNCMD,END*3D", 0, "", "unknown", "(none)"},
      {"$GPGGA,$PMGNVER,15,2.30,X*00", 0, "", "unknown", "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sentence);
    Bench b;
    b.session.link.LastSentence = c.sentence;
    ParseVersion(b.session);
    const UnitInfo& unit = b.session.unit;
    EXPECT_EQ(unit.TypeId, c.typeId);
    EXPECT_EQ(unit.Revision, c.revision);
    EXPECT_EQ(unit.Name, c.name);
    EXPECT_EQ(unit.Databases, c.databases);
  }
}

TEST(ParseVersion, LaterSentenceChangesOnlyTheFieldsItCarries) {
  Bench b;
  b.session.link.LastSentence = "$PMGNVER,15,2.30,SIM 315,USA BASEMAP*00";
  ParseVersion(b.session);
  // An END (a successful query without a version) changes nothing; a bad
  // type id clears only the type id.
  for (const char* later : {"$PMGNCMD,END*3D", "$PMGNVER,X,9.99,OTHER,MAP*00"}) {
    b.session.link.LastSentence = later;
    ParseVersion(b.session);
  }
  EXPECT_EQ(b.session.unit.TypeId, 0);
  EXPECT_EQ(b.session.unit.Revision, "2.30");
  EXPECT_EQ(b.session.unit.Name, "SIM 315");
  EXPECT_EQ(b.session.unit.Databases, "USA BASEMAP");
}

TEST(QueryVersion, OnlyAnAnswerWithAValidChecksumEndsTheQuery) {
  const std::string query = WithChecksum("$PMGNCMD,VERSION*");
  const std::string good = WithChecksum("$PMGNVER,15,2.30,SIM 315,MAP*");
  const std::string end = WithChecksum("$PMGNCMD,END*");
  const struct {
    const char* name;
    std::vector<std::string> answers;  // one per query, in order
    int typeId;
  } cases[] = {
      {"damaged version answer, then a good one", {"$PMGNVER,99,1.0,BAD,X*00", good}, 15},
      {"damaged END, then a version answer", {"$PMGNCMD,END*00", good}, 15},
      // A valid END answers the query; the unit's information stays as it was.
      {"valid END", {end}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.settings.Retries = 3;
    b.settings.Timeout = 2.0;
    fakes::FakePort& port = b.port;
    std::vector<std::string> received;
    std::size_t next = 0;
    port.OnLine([&](const std::string& line) {
      received.push_back(line);
      if (next < c.answers.size()) port.DeliverAfter(fakes::milliseconds(20), c.answers[next++] + "\r\n");
    });
    QueryVersion(b.session);
    // One query per answer, and nothing more is asked.
    EXPECT_EQ(received, std::vector<std::string>(c.answers.size(), query));
    EXPECT_EQ(b.session.unit.TypeId, c.typeId);
  }
}

}  // namespace
}  // namespace trelkin
