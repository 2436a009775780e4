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
#include "operations/transfer_events.h"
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
  bool quiet = false;  // the plan's reading: decisions only, nothing shown
  RunEvents* events = nullptr;
  bool planned = false;  // plan holds each list's total
  TransferPlan plan;
  TransferPlan sentCounts;  // by list, for the progress events
  std::string eventLine;
};

void Note(const Restore& r, const std::string& text, int level) {
  if (!r.quiet) Trace(text, level);
}

// Description of the key from the description database, upper-cased, or
// empty. Waypoint keys are tried with their icon letter and then without.
std::string LookUpWaypoint(const Restore& r, const std::string& key) {
  const LineDatabase& db = *r.database;
  const std::string& section = r.session.settings.DBSection;
  std::string value;
  if (db.Get(section, key, value)) {
    Note(r, "DB Entry found for WPT (including ICON) " + key, 6);
  } else if (key.size() > 1 && key.back() >= 'a' && key.back() <= 'z' &&
             db.Get(section, key.substr(0, key.size() - 1), value)) {
    Note(r, "DB Entry found for WPT (without ICON) " + key, 6);
  } else {
    Note(r, "No DB Entry for WPT " + key, 6);
    return {};
  }
  UpperCase(value);
  return value;
}

std::string LookUpRoute(const Restore& r, const std::string& key) {
  std::string value;
  if (!r.database->Get(r.session.settings.DBSection, key, value)) {
    Note(r, "No DB Entry for RTE " + key, 6);
    return {};
  }
  Note(r, "DB Entry found for RTE " + key, 6);
  UpperCase(value);
  return value;
}

// First selection that matches decides. Routes try description selections
// even without a description; waypoints need one.
bool Matches(const Restore& r, const std::string& key, const std::string& description, bool waypoint) {
  const RunSettings& settings = r.session.settings;
  const std::string kind = waypoint ? "WPT " : "RTE ";
  for (int i = 0; i < settings.SelectionCount && i < kMaxSelections; ++i) {
    const std::string& selection = settings.Selections[static_cast<std::size_t>(i)];
    if (!selection.empty() && selection[0] == '#') {
      if ((waypoint && description.empty()) || !WildMatch(description, selection)) continue;
      Note(r, "Description of " + kind + key + " matched " + selection + ". Uploading.", 5);
      return true;
    }
    if (WildMatch(key, selection)) {
      Note(r, kind + key + " matched " + selection + ". Uploading.", 5);
      return true;
    }
  }
  Note(r, "No match for " + kind + key + ". Skipped.", 7);
  return false;
}

bool Selected(Restore& r, const std::string& line, const std::string& lineNumber) {
  const bool useDatabase = r.database != nullptr;
  if (useDatabase) r.currentDescription.clear();
  std::string key;
  if (GetWaypointKey(line, key)) {
    if (useDatabase) r.currentDescription = LookUpWaypoint(r, key);
    return Matches(r, key, r.currentDescription, true);
  }
  if (GetRouteKey(line, key)) {
    if (useDatabase) r.currentDescription = LookUpRoute(r, key);
    return Matches(r, key, r.currentDescription, false);
  }
  Note(r, "Line " + lineNumber + " of " + r.session.settings.WptFile + " skipped in PARSE mode (neither WPL nor RTE).", 7);
  return false;
}

void SentEvents(Restore& r, const std::string& sentence) {
  const TransferList list = ListOfSentence(sentence);
  const auto i = static_cast<std::size_t>(list);
  const int64_t count = ++r.sentCounts.sentences[i];
  if (count == 1) EmitListBegin(*r.events, list);
  EmitProgress(*r.events, r.eventLine, list, count, r.planned ? r.plan.sentences[i] : -1);
  if (r.planned && count == r.plan.sentences[i]) EmitListEnd(*r.events, list, count);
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
  if (r.events) SentEvents(r, sentence);
}

// An embedded description line: false when it is of a kind this program
// does not know.
bool TakeEmbedded(Restore& r, const std::string& line, const std::string& lineNumber) {
  std::string upper = line;
  UpperCase(upper);
  const std::size_t marker = upper.find("EDV1=");
  if (marker != std::string::npos) {
    r.currentDescription = upper.substr(marker + 5);
    r.embeddedFound = true;
  } else if (WildMatch(upper, "#*ED*=*")) {
    return false;
  } else {
    Note(r, "Unknown #String found on line " + lineNumber + ". Ignored.", 6);
  }
  return true;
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
  if (r.embeddedMode && line[0] == '#' && !TakeEmbedded(r, line, lineNumber))
    Fail(ExitCode::UnsupportedEmbedded, {lineNumber});
  if (line[0] != '$') return;
  if (r.parseMode && !Selected(r, line, lineNumber)) return;
  Send(r, line, lineNumber);
}

// Each list's sentences as the upload will send them: the file read once
// ahead with the same decisions, silently, then again from its start. A
// file that cannot be read twice (a pipe) goes without the plan.
void PlanUpload(Restore& r) {
  OutputFile& input = *r.session.output;
  if (!input.RewindInput()) return;
  Restore dry(r.session);
  dry.parseMode = r.parseMode;
  dry.database = r.database;
  dry.embeddedMode = r.embeddedMode;
  dry.quiet = true;
  std::string line;
  bool more = true;
  while (more) {
    more = input.ReadLine(line);
    ++dry.linesRead;
    if (line.empty()) continue;
    // The upload stops at a description it does not know, and so does the plan.
    if (dry.embeddedMode && line[0] == '#' && !TakeEmbedded(dry, line, {})) break;
    if (line[0] != '$' || (dry.parseMode && !Selected(dry, line, {}))) continue;
    ++r.plan.sentences[static_cast<std::size_t>(ListOfSentence(line))];
  }
  if (!input.RewindInput()) return;
  r.planned = true;
  EmitPlan(*r.events, r.plan);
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
  r.events = session.events;
  const std::string com = std::to_string(settings.Port + 1);
  if (r.events) PlanUpload(r);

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

  if (r.events) {
    // A list whose total was not known, or not reached, ends with the upload.
    for (std::size_t i = 0; i < 4; ++i) {
      const int64_t count = r.sentCounts.sentences[i];
      if (count > 0 && !(r.planned && count == r.plan.sentences[i]))
        EmitListEnd(*r.events, static_cast<TransferList>(i), count);
    }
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
