// Reading and changing keys of a settings file's text, line by line.
//
// How this works: the text is kept as it was read, every line with its own
// line end. A key is found as trelkin finds it: the first line that begins
// with "[SECTION]" (case folded as trelkin folds it), then, up to the next
// line that begins with "[", the first line that begins with "KEY=". Set
// replaces only the value of that line (the key keeps its spelling, the
// line its end), or adds "Key=value" after the section's last key line, or
// adds the section at the end of the text; every other line, comments and
// blank lines included, stays byte for byte. New lines take the line end
// the text already uses (CR LF for a new file), and a final Ctrl-Z end mark
// stays the last byte.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trelkin {

class IniText {
 public:
  explicit IniText(std::string text = "");

  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  std::string Text() const;

 private:
  struct Line {
    std::string text;  // without its end
    std::string end;   // "\r\n", "\n" or "" (the last line)
  };
  // The index of the section's header, or -1.
  int Header(const std::string& section) const;
  // The index of the key's line in the section that starts at header, or -1.
  int KeyLine(int header, const std::string& key) const;

  std::vector<Line> lines_;
  std::string newline_ = "\r\n";
  bool endMark_ = false;  // a Ctrl-Z after the last line
};

}  // namespace trelkin
