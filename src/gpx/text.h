// Texts between the unit's sentences and GPX.
//
// The unit quotes a character that would break a sentence as ESC and two
// hex digits (ESC "2C" for a comma); a run of ESC "FF" is corruption.
// GPX text must be valid UTF-8 without control characters, so display texts
// are cleaned, while a whole sentence kept for a lossless round trip is
// escaped reversibly: a backslash as "\\", a control byte, DEL or a byte
// outside a valid UTF-8 sequence as "\xHH". Texts going to a unit are
// reduced to what the unit stores: accented letters to their base letter,
// other characters dropped. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "gpx/family.h"

namespace trelkin::gpx {

// Name or comment field as the unit meant it: ESC-hex quoting decoded,
// corrupt ESC FF runs and stray ESC bytes dropped.
std::string DecodeEscHex(std::string_view field);

// Valid UTF-8 without control characters: a byte that is not part of a
// valid sequence is read as Latin-1, control characters are dropped.
std::string DisplayText(std::string_view text);

// Reversible escape of a line for XML text, and its inverse (false on a
// malformed escape).
std::string EscapeVerbatim(std::string_view line);
bool UnescapeVerbatim(std::string_view text, std::string& line);

// Appends text to out with the five XML special characters escaped.
void AppendXmlEscaped(std::string& out, std::string_view text);
// Appends EscapeVerbatim(line), XML-escaped.
void AppendVerbatimXml(std::string& out, std::string_view line);

// What became of a text going to the unit.
struct Reduced {
  std::string text;
  bool replaced = false;  // a character was replaced or dropped
  bool cut = false;       // it was longer than allowed
};

// A waypoint name by the family's rules, before it is made unique (may be
// empty).
Reduced UnitName(const UnitRules& rules, std::string_view utf8);
// A comment: printable characters the units store, a comma never raw,
// at most 46 characters.
Reduced UnitComment(std::string_view utf8);

}  // namespace trelkin::gpx
