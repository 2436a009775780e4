#include "operations/restore.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/runsettings.h"
#include "base/text.h"
#include "linedb/linedb.h"
#include "linedb/wildmatch.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "nmea/sender.h"
#include "operations/device.h"
#include "operations/outputfile.h"
#include "platform/user_break.h"

namespace trelkin {

namespace {

constexpr std::size_t kMaxKey = 20;
constexpr const char* kBox = "\xE2\x96\xA0";

// The characters of field n (1-based; field 1 is the address).
std::string Field(const std::string& sentence, uint8_t n) {
  const uint8_t end = FieldEnd(sentence, n);
  if (end == 0) return {};
  const uint8_t start = n > 1 ? FieldEnd(sentence, static_cast<uint8_t>(n - 1)) : 0;
  if (end <= start + 1) return {};
  return sentence.substr(start, static_cast<std::size_t>(end - start - 1));
}

struct Restore {
  explicit Restore(Session& s) : session(s) {}

  Session& session;
  int32_t linesRead = 0;
  int32_t checksumsCorrected = 0;
  int32_t messagesUploaded = 0;
  std::string currentDescription;
  bool embeddedFound = false;
  bool parseMode = false;
  bool embeddedMode = false;
  const LineDatabase* database = nullptr;  // descriptions come from it when set
  ListSentences* sent = nullptr;           // what was sent, for the check
};

// Description of the key from the description database, upper-cased, or
// empty. Waypoint keys are tried with their icon letter and then without.
std::string LookUpWaypoint(const LineDatabase& db, const std::string& section, const std::string& key) {
  std::string value;
  if (db.Get(section, key, value)) {
    Trace("DB Entry found for WPT (including ICON) " + key, 6);
  } else if (key.size() > 1 && key.back() >= 'a' && key.back() <= 'z' &&
             db.Get(section, key.substr(0, key.size() - 1), value)) {
    Trace("DB Entry found for WPT (without ICON) " + key, 6);
  } else {
    Trace("No DB Entry for WPT " + key, 6);
    return {};
  }
  UpperCase(value);
  return value;
}

std::string LookUpRoute(const LineDatabase& db, const std::string& section, const std::string& key) {
  std::string value;
  if (!db.Get(section, key, value)) {
    Trace("No DB Entry for RTE " + key, 6);
    return {};
  }
  Trace("DB Entry found for RTE " + key, 6);
  UpperCase(value);
  return value;
}

// First selection that matches decides. Routes try description selections
// even without a description; waypoints need one.
bool Matches(const RunSettings& settings, const std::string& key, const std::string& description, bool waypoint) {
  const std::string kind = waypoint ? "WPT " : "RTE ";
  for (int i = 0; i < settings.SelectionCount && i < kMaxSelections; ++i) {
    const std::string& selection = settings.Selections[static_cast<std::size_t>(i)];
    if (!selection.empty() && selection[0] == '#') {
      if ((waypoint && description.empty()) || !WildMatch(description, selection)) continue;
      Trace("Description of " + kind + key + " matched " + selection + ". Uploading.", 5);
      return true;
    }
    if (WildMatch(key, selection)) {
      Trace(kind + key + " matched " + selection + ". Uploading.", 5);
      return true;
    }
  }
  Trace("No match for " + kind + key + ". Skipped.", 7);
  return false;
}

bool Selected(Restore& r, const std::string& line, const std::string& lineNumber) {
  const bool useDatabase = r.database != nullptr;
  if (useDatabase) r.currentDescription.clear();
  std::string key;
  if (GetWaypointKey(line, key)) {
    if (useDatabase) r.currentDescription = LookUpWaypoint(*r.database, r.session.settings.DBSection, key);
    return Matches(r.session.settings, key, r.currentDescription, true);
  }
  if (GetRouteKey(line, key)) {
    if (useDatabase) r.currentDescription = LookUpRoute(*r.database, r.session.settings.DBSection, key);
    return Matches(r.session.settings, key, r.currentDescription, false);
  }
  Trace("Line " + lineNumber + " of " + r.session.settings.WptFile + " skipped in PARSE mode (neither WPL nor RTE).", 7);
  return false;
}

// The sentence is corrected in place: the line it came from is not used
// again once it is sent.
void Send(Restore& r, std::string& sentence, const std::string& lineNumber) {
  Session& session = r.session;
  const RunSettings& settings = session.settings;
  if (!ChecksumValid(sentence)) {
    Trace("Invalid/Missing NMEA Checksum in line " + lineNumber + ". Corrected.", 2);
    Trace("Line was:" + sentence, 3);
    if (sentence.size() >= 3 && sentence[sentence.size() - 3] == '*') sentence.resize(sentence.size() - 2);
    if (sentence.empty() || sentence.back() != '*') sentence += '*';
    sentence = WithChecksum(sentence);
    ++r.checksumsCorrected;
  }
  if (sentence.size() > 80) Warn("NMEA Message Length exceeded in line " + lineNumber + ". Hm, let's try...");
  LinkState& link = session.link;
  uint8_t checksum = 0;
  HexToByte(std::string_view(sentence).substr(sentence.size() - 2), checksum);
  link.LastSentChecksum = checksum;
  if (link.HandshakeActive) {
    // One sentence in flight: the next line waits for this one's acknowledgement.
    unsigned attempts = 0;
    do {
      if (attempts > settings.Retries) Fail(ExitCode::UploadNoAck, {settings.WptFile});
      SendSentence(session, sentence);
      ++attempts;
      if (!ReceiveSentence(session, "", true)) Warn("Checksum receive Timeout on Uploading Line " + lineNumber + ".");
    } while (!link.Acknowledged);
  } else {
    SendSentence(session, sentence);
  }
  if (r.sent != nullptr) r.sent->AddSentence(sentence);
  if (settings.Hash > 0 && settings.Verbose > 0 && r.messagesUploaded % settings.Hash == 0) {
    ConsoleWrite("#");
    ConsoleFlush();
  }
  ++r.messagesUploaded;
}

void HandleLine(Restore& r, std::string& line) {
  const RunSettings& settings = r.session.settings;
  ++r.linesRead;
  const std::string lineNumber = std::to_string(r.linesRead);
  if (UserBreak()) Fail(ExitCode::UserBreak);
  if (r.parseMode && settings.Hash > 0 && settings.HashFactor > 0 && settings.Verbose > 0) {
    const int64_t every = static_cast<int64_t>(settings.Hash) * settings.HashFactor;
    if (r.linesRead % every == 0) {
      ConsoleWrite(".");
      ConsoleFlush();
    }
  }
  if (line.empty()) return;
  if (line[0] == '!' && settings.Verbose > 0) {
    line[0] = ' ';
    ConsoleLine(std::string(" ") + kBox + " MSG:" + line);
  }
  if (r.embeddedMode && line[0] == '#') {
    std::string upper = line;
    UpperCase(upper);
    const std::size_t marker = upper.find("EDV1=");
    if (marker != std::string::npos) {
      r.currentDescription = upper.substr(marker + 5);
      r.embeddedFound = true;
    } else if (WildMatch(upper, "#*ED*=*")) {
      Fail(ExitCode::UnsupportedEmbedded, {lineNumber});
    } else {
      Trace("Unknown #String found on line " + lineNumber + ". Ignored.", 6);
    }
  }
  if (line[0] != '$') return;
  if (r.parseMode && !Selected(r, line, lineNumber)) return;
  Send(r, line, lineNumber);
}

}  // namespace

bool GetWaypointKey(const std::string& line, std::string& key) {
  std::string name;
  std::string icon;
  if (line.starts_with("$PMGNWPL,")) {
    name = Bounded(Field(line, 8), kMaxKey);
    const uint8_t ninth = FieldEnd(line, 9);
    if (ninth != 0 && ninth < line.size()) icon = line.substr(ninth, 1);
  } else if (line.starts_with("$GPWPL,")) {
    name = Bounded(Field(line, 6), kMaxKey);
  } else {
    return false;
  }
  if (name.empty()) return false;
  key = Bounded(name + icon, kMaxKey);
  return true;
}

bool GetRouteKey(const std::string& line, std::string& key) {
  if (!line.starts_with("$PMGNRTE,")) return false;
  const std::string number = Bounded(Field(line, 5), kMaxKey);
  if (number.empty()) return false;
  key = number;
  return true;
}

void RestoreToUnit(Session& session, const LineDatabase* descriptions, ListSentences* sent) {
  const RunSettings& settings = session.settings;
  const UnitInfo& unit = session.unit;
  Restore r(session);
  r.parseMode = settings.SelectionCount > 0;
  r.database = descriptions;
  r.sent = sent;
  r.embeddedMode = settings.DescriptionGiven && descriptions == nullptr;
  const std::string com = std::to_string(settings.Port + 1);

  if (settings.Verbose > 0)
    ConsoleLine(std::string(" ") + kBox +
                (r.parseMode ? " Parse mode. Only matching Waypoint and Route" : " Upload mode. All NMEA") +
                " messages from file");
  ConsoleLine(" " + settings.WptFile + " will be sent to " + unit.Name + " GPS on COM" + com + ".");

  // A file without any text still makes one (empty) line; a line is handled
  // before the next one is read.
  std::string line;
  bool more = session.output->ReadLine(line);
  for (;;) {
    HandleLine(r, line);
    if (!more) break;
    more = session.output->ReadLine(line);
    if (!more) break;
  }

  if (settings.Hash > 0 && settings.Verbose > 0) ConsoleLine("");
  ConsoleLine(" " + RightAligned(r.linesRead, 11) + " Line(s) read from " + settings.WptFile + ".");
  ConsoleLine(" " + RightAligned(r.checksumsCorrected, 11) +
              " Message(s) with invalid or missing checksums corrected.");
  ConsoleLine(" " + RightAligned(r.messagesUploaded, 11) + " Message(s) uploaded to " + unit.Name +
              " GPS on COM" + com + ".");
  if (r.embeddedMode && !r.embeddedFound)
    ShowError("Embedded Descriptions forced but none found in file " + settings.WptFile + "!");
}

}  // namespace trelkin
