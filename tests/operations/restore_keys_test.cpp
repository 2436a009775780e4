// Keys by which the restore selects waypoint and route sentences.
#include <gtest/gtest.h>

#include <string>

#include "operations/restore.h"

namespace trelkin {
namespace {

TEST(RestoreKeys, WaypointAndRouteKeysComeFromTheirFields) {
  struct Case {
    std::string line;
    bool waypoint;
    bool route;
    std::string key;
  } cases[] = {
      {"$PMGNWPL,4808.038,N,01135.000,E,0000545,M,HOME 1,Home sweet home,a*17", true, false, "HOME 1a"},
      {"$GPWPL,4808.038,N,01135.000,E,HOME 1*4B", true, false, "HOME 1"},
      // The name is cut to 20 characters, and so is name and icon together.
      {"$PMGNWPL,1,N,2,E,3,M,ABCDEFGHIJKLMNOPQRSTUVWXY,c,a*00", true, false, "ABCDEFGHIJKLMNOPQRST"},
      {"$PMGNWPL,1,N,2,E,3,M,ABCDEFGHIJKLMNOPQRS,c,a*00", true, false, "ABCDEFGHIJKLMNOPQRSa"},
      // Fewer than nine delimiters, or the ninth is the last character: no icon.
      {"$PMGNWPL,1,N,2,E,3,M,NAME,", true, false, "NAME"},
      {"$PMGNWPL,1,N,2,E,3,M,NAME,cmt,", true, false, "NAME"},
      {"$PMGNWPL,1,N,2,E,3,M,,c,a*00", false, false, ""},  // empty name
      {"$GPWPL,1,N,2,E,*00", false, false, ""},
      {"$PMGNRTE,3,1,c,1,HOME 1,a,MARIENPL,b*1A", false, true, "1"},
      {"$PMGNRTE,3,1,c,12345678901234567890123,HOME 1,a*00", false, true, "12345678901234567890"},
      {"$PMGNRTE,3,1,c,,HOME 1,a*00", false, false, ""},  // empty route number
      {"$PMGNTRK,4809.162,N,01135.526,E,00510,M,120000.00,A,,020602*00", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string key = "unchanged";
    EXPECT_EQ(GetWaypointKey(c.line, key), c.waypoint);
    if (c.waypoint) {
      EXPECT_EQ(key, c.key);
    } else {
      EXPECT_EQ(key, "unchanged");
    }
    key = "unchanged";
    EXPECT_EQ(GetRouteKey(c.line, key), c.route);
    EXPECT_EQ(key, c.route ? c.key : "unchanged");
  }
}

}  // namespace
}  // namespace trelkin
