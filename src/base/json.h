// JSON text for the program's machine-readable outputs.
//
// How this works: JsonLine builds one JSON object on one line into a
// buffer the caller keeps, so that a line per sentence costs no allocation
// once the buffer has grown. Keys are the program's own literals and go out
// as they are; text values are escaped here, once for every output:
// quotation mark, backslash and control characters escaped, and each byte
// that is not part of valid UTF-8 replaced by U+FFFD, so that a line is
// always valid UTF-8 whatever a file name or a unit sent. Numbers are
// written by the caller's rules (Number) or as integers (Int).
//
//   std::string buffer;
//   JsonLine(buffer).Begin("event", "progress").Text("list", "track").Int("count", 7).Finish();
//   // buffer == {"event":"progress","list":"track","count":7}\n
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelkin {

// Appends text as a JSON string, quotes included.
void AppendJsonString(std::string& out, std::string_view text);

class JsonLine {
 public:
  explicit JsonLine(std::string& buffer) : b_(buffer) {}

  // Starts the line afresh with its first member.
  JsonLine& Begin(std::string_view key, std::string_view text);
  JsonLine& Text(std::string_view key, std::string_view text);
  JsonLine& Int(std::string_view key, int64_t value);
  // json: a number (or any JSON value) already in JSON form.
  JsonLine& Number(std::string_view key, std::string_view json);
  JsonLine& Bool(std::string_view key, bool value);
  JsonLine& Null(std::string_view key);

  // Nested objects and arrays; members of an array have no key.
  JsonLine& BeginObject(std::string_view key);
  JsonLine& EndObject();
  JsonLine& BeginArray(std::string_view key);
  JsonLine& EndArray();
  JsonLine& Item(std::string_view text);
  JsonLine& ItemInt(int64_t value);
  JsonLine& ItemNumber(std::string_view json);
  // An object as a member of an array; EndObject closes it.
  JsonLine& BeginItemObject();

  // Closes the object and ends the line with "\n"; the whole line.
  std::string_view Finish();

 private:
  void Key(std::string_view key);
  void Separate();

  std::string& b_;
  bool first_ = true;  // nothing yet in the innermost object or array
};

}  // namespace trelkin
