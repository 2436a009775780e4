/*
 * Converts fields from the unit into UTF-8 for display, whole lines into a reversible escape and
 * back, and free text into the characters a unit stores. DisplayText, EscapeVerbatim and CodePoint
 * all ask Utf8Length whether a byte starts a valid sequence, and on 0 they treat that byte alone.
 * For display, DecodeEscHex has to run before DisplayText, as the decoded text may not be valid
 * UTF-8.
 */
#include "gpx/text.h"

#include "nmea/checksum.h"

namespace trelkin::gpx {
namespace {

constexpr char kEsc = 0x1B;

// Length of the valid UTF-8 sequence starting at text[i], 0 if none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  uint32_t cp = 0;
  // C0 and C1 are left out because they could only begin overlong forms; F5 and above would pass
  // U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Refuses overlong forms by value: E0 80 AF decodes to 0x2F, below 0x800, and returns 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp == 0xFFFE || cp == 0xFFFF) return 0;  // not allowed in XML
  return n;
}

// Expects a byte of 0x80 or more, which a Utf8Length of 0 guarantees: E9 becomes C3 A9.
void AppendLatin1(std::string& out, unsigned char c) {
  out += static_cast<char>(0xC0 | (c >> 6));
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// Decodes one code point at text[i] (valid UTF-8 assumed, else the byte).
uint32_t CodePoint(std::string_view text, std::size_t i, std::size_t& length) {
  length = Utf8Length(text, i);
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  // A byte outside a valid sequence yields its own value, so Latin-1 input still works: a lone E9
  // is read as U+00E9 and Transliterate gives "e".
  if (length <= 1) {
    length = 1;
    return b(i);
  }
  uint32_t cp = b(i) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
  return cp;
}

// ASCII stand-in for a Latin letter with a mark; empty when there is none.
std::string_view Transliterate(uint32_t cp) {
  static constexpr std::string_view kLatin1[] = {
      // U+00C0..U+00FF
      "A", "A", "A", "A", "AE", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
      "D", "N", "O", "O", "O", "O", "OE", "",  "O", "U", "U", "U", "UE", "Y", "TH", "ss",
      "a", "a", "a", "a", "ae", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
      "d", "n", "o", "o", "o", "o", "oe", "",  "o", "u", "u", "u", "ue", "y", "th", "y"};
  // U+00FC gives index 60, "ue". The empty entries, U+00D7 and U+00F7, make Reduce drop the
  // character.
  if (cp >= 0xC0 && cp <= 0xFF) return kLatin1[cp - 0xC0];
  if (cp >= 0x100 && cp <= 0x17F) {
    // Latin Extended-A: pairs of upper and lower case of one base letter.
    static constexpr std::string_view kBase =
        "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
    const std::size_t k = cp - 0x100;
    if (k < kBase.size()) return kBase.substr(k, 1);
  }
  if (cp == 0x2018 || cp == 0x2019) return "'";
  if (cp == 0x2013 || cp == 0x2014) return "-";
  if (cp == 0x00A0) return " ";
  return {};
}

bool CommentCharAllowed(char c) {
  // Comments share one character set, that of F330, whatever the family.
  return NameCharAllowed(Family::F330, c);
}

// Shared reduction: each character kept, turned into its stand-in, or
// dropped; runs of spaces become one and ends are trimmed.
Reduced Reduce(std::string_view utf8, bool (*allowed)(char, Family), Family family, bool upper, std::size_t max) {
  Reduced r;
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t length = 1;
    const uint32_t cp = CodePoint(utf8, i, length);
    i += length;
    std::string piece;
    if (cp < 0x80) {
      char c = static_cast<char>(cp);
      if (c == '_' || c == '\t' || c == ',' || c == '\n' || c == '\r') {
        c = ' ';
        if (cp != ' ') r.replaced = true;
      }
      piece = std::string(1, c);
    } else {
      piece = std::string(Transliterate(cp));
      r.replaced = true;
    }
    for (char c : piece) {
      // Done before the check, so that allowed sees the character as it would be stored.
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!allowed(c, family)) {
        r.replaced = true;
        continue;
      }
      // Tested against out, not the input, so a character dropped between two spaces leaves a
      // single space.
      if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // Cutting by bytes cannot split a character, because out holds only ASCII. The cut may expose a
  // space, hence the second trim: "CAMP TWO" with max 5 becomes "CAMP".
  if (out.size() > max) {
    out.resize(max);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    r.cut = true;
  }
  r.text = std::move(out);
  return r;
}

bool NameAllowed(char c, Family family) { return NameCharAllowed(family, c); }
bool CommentAllowed(char c, Family) { return CommentCharAllowed(c); }

}  // namespace

std::string DecodeEscHex(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != kEsc) {
      if (static_cast<unsigned char>(field[i]) != 0xFF) out += field[i];
      continue;
    }
    uint8_t value = 0;
    // Both digits must lie inside the field: "A" ESC "2CB" gives "A,B", while a field ending in
    // ESC "2" loses the ESC and keeps the "2".
    if (i + 2 < field.size() && HexToByte(field.substr(i + 1, 2), value)) {
      i += 2;
      if (value != 0xFF) out += static_cast<char>(value);
    }
    // A stray ESC without two hex digits is dropped alone.
  }
  return out;
}

std::string DisplayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8Length(text, i);
    if (n == 0) {
      AppendLatin1(out, c);
      ++i;
    } else {
      if (n > 1 || (c >= 0x20 && c != 0x7F)) out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string EscapeVerbatim(std::string_view line) {
  bool plain = true;
  for (const char c : line) plain = plain && c >= 0x20 && c < 0x7F && c != '\\';
  if (plain) return std::string(line);
  std::string out;
  out.reserve(line.size() + 8);
  for (std::size_t i = 0; i < line.size();) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const std::size_t n = Utf8Length(line, i);
    // Doubling keeps text that already looks like an escape: the four characters \x41 become \\x41
    // and are read back unchanged, not as "A".
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F))) {
      out += "\\x";
      out += HexByte(c);
      ++i;
    } else {
      out.append(line.substr(i, n));
      i += n;
    }
  }
  return out;
}

// On false, line may hold part of the result. text must not view line's own storage, which is
// cleared before text is read.
bool UnescapeVerbatim(std::string_view text, std::string& line) {
  if (text.find('\\') == std::string_view::npos) {
    line.assign(text);
    return true;
  }
  line.clear();
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      line += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      line += '\\';
      ++i;
      continue;
    }
    uint8_t value = 0;
    if (i + 3 >= text.size() || text[i + 1] != 'x' || !HexToByte(text.substr(i + 2, 2), value)) return false;
    line += static_cast<char>(value);
    i += 3;
  }
  return true;
}

void AppendVerbatimXml(std::string& out, std::string_view line) {
  bool plain = true;
  for (const char c : line)
    plain = plain && c >= 0x20 && c < 0x7F && c != '\\' && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  // XML escaping goes on last and leaves the verbatim escapes alone, as they add only backslashes,
  // "x" and hex digits. Reading back undoes the two in the opposite order.
  if (plain) out.append(line);
  else AppendXmlEscaped(out, EscapeVerbatim(line));
}

void AppendXmlEscaped(std::string& out, std::string_view text) {
  // start marks the first byte not yet copied, so plain runs are appended whole. text must not
  // view out, which may reallocate.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* entity = nullptr;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&apos;"; break;
      default: continue;
    }
    out.append(text.substr(start, i - start));
    out += entity;
    start = i + 1;
  }
  out.append(text.substr(start));
}

// maxName applies after transliteration, so a letter that becomes "UE" takes two places.
Reduced UnitName(const UnitRules& rules, std::string_view utf8) {
  return Reduce(utf8, NameAllowed, rules.family, rules.upperCase, rules.maxName);
}

Reduced UnitComment(std::string_view utf8) {
  return Reduce(utf8, CommentAllowed, Family::F330, false, kMaxComment);
}

}  // namespace trelkin::gpx
