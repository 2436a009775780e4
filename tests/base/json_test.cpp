// JSON lines: texts escaped into valid UTF-8 whatever bytes they hold, and
// the builder's separators in nested objects and arrays.
#include "base/json.h"

#include <gtest/gtest.h>

#include <string>

namespace trelkin {
namespace {

TEST(Json, TextsAreEscapedIntoValidUtf8) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"line\r\nend\ttab", "\"line\\r\\nend\\ttab\""},
      {std::string("nul\0esc\x1B del\x7F", 13), "\"nul\\u0000esc\\u001b del\x7F\""},
      {"\xE2\x96\xA0 \xC3\x9F \xF0\x9F\x97\xBA", "\"\xE2\x96\xA0 \xC3\x9F \xF0\x9F\x97\xBA\""},  // kept as they are
      {"cp437 \xE1!", "\"cp437 \xEF\xBF\xBD!\""},                           // a lone lead byte
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                         // overlong "/"
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},         // a surrogate
      {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // past U+10FFFF
      {"cut \xE2\x96", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},                 // a sequence cut at the end
  };
  for (const Case& c : cases) {
    std::string out;
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, c.json) << c.text;
  }
}

TEST(Json, LinesNestObjectsAndArraysWithTheirSeparators) {
  std::string buffer = "left over from the last line";
  JsonLine json(buffer);
  json.Begin("type", "route")
      .Int("number", -3)
      .BeginArray("points")
      .Item("A")
      .Item("B")
      .EndArray()
      .BeginArray("empty")
      .EndArray()
      .BeginObject("limits")
      .Int("waypoints", 500)
      .Number("lat", "48.1000000")
      .EndObject()
      .Bool("ok", true)
      .Null("total")
      .BeginArray("lines")
      .ItemInt(7)
      .ItemNumber("1.5")
      .EndArray()
      .BeginArray("fields")
      .BeginItemObject()
      .Text("field", "name")
      .EndObject()
      .BeginItemObject()
      .EndObject()
      .EndArray();
  EXPECT_EQ(json.Finish(),
            "{\"type\":\"route\",\"number\":-3,\"points\":[\"A\",\"B\"],\"empty\":[],"
            "\"limits\":{\"waypoints\":500,\"lat\":48.1000000},\"ok\":true,\"total\":null,\"lines\":[7,1.5],"
            "\"fields\":[{\"field\":\"name\"},{}]}\n");
}

}  // namespace
}  // namespace trelkin
