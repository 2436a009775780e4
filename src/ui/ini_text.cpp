/*
 * Edits single values of an INI text while leaving its other lines as they were. The constructor
 * splits the text into lines that each keep their own line end, Get and Set find their place
 * through Header and KeyLine, and Text joins the lines again. Comments, blank lines and mixed line
 * ends therefore survive a change.
 */
#include "ui/ini_text.h"

#include "base/text.h"

namespace trelkin {

namespace {

bool BeginsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

std::string TrailingBlanksRemoved(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

IniText::IniText(std::string text) {
  // A final 0x1A byte is set aside, so that lines added at the end go before it; Text puts it
  // back.
  if (!text.empty() && text.back() == '\x1A') {
    endMark_ = true;
    text.pop_back();
  }
  if (text.find("\r\n") == std::string::npos && text.find('\n') != std::string::npos) newline_ = "\n";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t lf = text.find('\n', at);
    Line line;
    if (lf == std::string::npos) {
      line.text = text.substr(at);
      at = text.size();
    } else {
      // lf > at keeps the index from going below zero when the text begins with LF.
      const bool cr = lf > at && text[lf - 1] == '\r';
      line.text = text.substr(at, lf - at - (cr ? 1 : 0));
      line.end = cr ? "\r\n" : "\n";
      at = lf + 1;
    }
    lines_.push_back(line);
  }
}

// Only the start of the line is compared, in upper case, so "[Port] ; main" is found for "port".
// The first match wins.
int IniText::Header(const std::string& section) const {
  const std::string header = "[" + Upper(section) + "]";
  for (std::size_t i = 0; i < lines_.size(); ++i)
    if (BeginsWith(Upper(lines_[i].text), header)) return static_cast<int>(i);
  return -1;
}

// The search stops at the next line that begins with "[", so a key of the same name in another
// section is not taken.
int IniText::KeyLine(int header, const std::string& key) const {
  const std::string prefix = Upper(key) + "=";
  for (std::size_t i = static_cast<std::size_t>(header) + 1; i < lines_.size(); ++i) {
    const std::string upper = Upper(lines_[i].text);
    if (BeginsWith(upper, "[")) break;
    if (BeginsWith(upper, prefix)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::string> IniText::Get(const std::string& section, const std::string& key) const {
  const int header = Header(section);
  if (header < 0) return std::nullopt;
  const int line = KeyLine(header, key);
  if (line < 0) return std::nullopt;
  return TrailingBlanksRemoved(lines_[static_cast<std::size_t>(line)].text.substr(key.size() + 1));
}

void IniText::Set(const std::string& section, const std::string& key, const std::string& value) {
  const int header = Header(section);
  if (header >= 0) {
    const int line = KeyLine(header, key);
    if (line >= 0) {
      Line& l = lines_[static_cast<std::size_t>(line)];
      // The key keeps the spelling it has in the file: setting "speed" to 9600 turns "Speed=4800"
      // into "Speed=9600".
      l.text = l.text.substr(0, key.size() + 1) + value;
      return;
    }
    // After the section's last key line, so that comments and blank lines
    // that lead into the next section stay with it.
    std::size_t after = static_cast<std::size_t>(header);
    for (std::size_t i = after + 1; i < lines_.size(); ++i) {
      const std::string& text = lines_[i].text;
      if (BeginsWith(text, "[")) break;
      if (text.find('=') != std::string::npos && !BeginsWith(text, ";")) after = i;
    }
    // A last line without a line end needs one now, or the new key would be joined to it.
    if (lines_[after].end.empty()) lines_[after].end = newline_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1, Line{key + "=" + value, newline_});
    return;
  }
  if (!lines_.empty()) {
    if (lines_.back().end.empty()) lines_.back().end = newline_;
    // One blank line sets the new section apart, unless the text already ends with one; an empty
    // text gets none.
    if (!TrailingBlanksRemoved(lines_.back().text).empty()) lines_.push_back(Line{"", newline_});
  }
  lines_.push_back(Line{"[" + section + "]", newline_});
  lines_.push_back(Line{key + "=" + value, newline_});
}

std::string IniText::Text() const {
  std::string text;
  for (const Line& line : lines_) text += line.text + line.end;
  if (endMark_) text += '\x1A';
  return text;
}

}  // namespace trelkin
