/*
 * Builds a JSON line by appending straight to the caller's string, with one flag deciding where
 * commas go. Members pass through Key and array items through Separate, so the comma rule sits in
 * one place. Nothing checks the nesting: the caller must pair each opening with its closing and
 * call Begin first and Finish last.
 */
#include "base/json.h"

#include <charconv>

#include "base/text.h"

namespace trelkin {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

void AppendInt(std::string& out, int64_t value) {
  // The longest int64_t, the minimum, takes 20 characters, so 24 always suffice and the result
  // needs no error check.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // Plain characters are taken in runs.
    std::size_t run = i;
    while (run < text.size()) {
      const auto c = static_cast<unsigned char>(text[run]);
      // These are the bytes that need escaping or a UTF-8 check; 0x7F counts as plain.
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++run;
    }
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      // Only one byte is given up, and scanning resumes at the next, so each rejected byte yields
      // its own U+FFFD.
      if (length == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(text.data() + i, length);
        i += length;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

void JsonLine::Separate() {
  if (!first_) b_ += ',';
  first_ = false;
}

void JsonLine::Key(std::string_view key) {
  Separate();
  b_ += '"';
  b_ += key;
  b_ += "\":";
}

JsonLine& JsonLine::Begin(std::string_view key, std::string_view text) {
  b_.clear();
  b_ += '{';
  first_ = true;
  return Text(key, text);
}

JsonLine& JsonLine::Text(std::string_view key, std::string_view text) {
  Key(key);
  AppendJsonString(b_, text);
  return *this;
}

JsonLine& JsonLine::Int(std::string_view key, int64_t value) {
  Key(key);
  AppendInt(b_, value);
  return *this;
}

JsonLine& JsonLine::Number(std::string_view key, std::string_view json) {
  Key(key);
  b_ += json;
  return *this;
}

JsonLine& JsonLine::Bool(std::string_view key, bool value) { return Number(key, value ? "true" : "false"); }

JsonLine& JsonLine::Null(std::string_view key) { return Number(key, "null"); }

JsonLine& JsonLine::BeginObject(std::string_view key) {
  // Key must come before the flag is reset, as it places the comma by the state of the enclosing
  // level.
  Key(key);
  b_ += '{';
  first_ = true;
  return *this;
}

JsonLine& JsonLine::BeginItemObject() {
  Separate();
  b_ += '{';
  first_ = true;
  return *this;
}

JsonLine& JsonLine::EndObject() {
  b_ += '}';
  // One flag serves all depths: the enclosing level now holds at least this object, so its next
  // member needs a comma.
  first_ = false;
  return *this;
}

JsonLine& JsonLine::BeginArray(std::string_view key) {
  Key(key);
  b_ += '[';
  first_ = true;
  return *this;
}

JsonLine& JsonLine::EndArray() {
  b_ += ']';
  first_ = false;
  return *this;
}

JsonLine& JsonLine::Item(std::string_view text) {
  Separate();
  AppendJsonString(b_, text);
  return *this;
}

JsonLine& JsonLine::ItemInt(int64_t value) {
  Separate();
  AppendInt(b_, value);
  return *this;
}

JsonLine& JsonLine::ItemNumber(std::string_view json) {
  Separate();
  b_ += json;
  return *this;
}

std::string_view JsonLine::Finish() {
  b_ += "}\n";
  first_ = false;
  // The view points into the caller's buffer and holds only until that buffer changes.
  return b_;
}

}  // namespace trelkin
