#include "operations/backup.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/console.h"
#include "base/exithooks.h"
#include "base/runsettings.h"
#include "base/text.h"
#include "base/version.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "nmea/sender.h"
#include "operations/device.h"
#include "operations/outputfile.h"
#include "platform/clock.h"
#include "platform/console_keys.h"

namespace trelkin {

namespace {

// Everything that differs between the three lists.
struct ListTexts {
  const char* request;        // request sentence up to its "*"
  const char* expected;       // text a wanted sentence contains
  const char* startLine;      // console, before the unit's name
  const char* header;         // first header line, before the version
  const char* emptyLine;      // file line for an empty list
  const char* emptyConsole;   // console line for an empty list
  const char* countText;      // console count line, before the file name
  const char* droppedWarning; // first line of the dropped-checksum warning
  const char* checksumTrace;  // trace of a sentence left out
  const char* tooLongTrace;   // trace of a sentence too long to keep
  const char* tooLongWarning; // warning after the list, after the count
  ExitCode requestUnanswered;
  ExitCode requestUnacknowledged;
  ExitCode listUnended;
};

const ListTexts kWaypoints = {
    "$PMGNCMD,WAYPOINT*",
    "WPL,",
    " \xE2\x96\xA0 Backing up WAYPOINTS from ",
    "; WAYPOINT backup created by Trelkin ",
    "; WAYPOINT list empty",
    " No Waypoints in GPS unit.",
    " Waypoint(s) written to ",
    " There were Waypoint Messages droped due to wrong Checksums.",
    "Waypoint Message with Checksum Error received.",
    "Waypoint Message too long (over 255 characters) received. Not written.",
    " Waypoint Message(s) too long (over 255 characters) not written.",
    ExitCode::WaypointRequest,
    ExitCode::WaypointAck,
    ExitCode::WaypointList,
};

const ListTexts kRoutes = {
    "$PMGNCMD,ROUTE*",
    "$PMGNRTE,",
    " \xE2\x96\xA0 Backing up ROUTES from ",
    "; ROUTE backup created by Trelkin ",
    "; ROUTE list empty",
    " No Routes in GPS unit.",
    " Route Message(s) written to ",
    " There were Route Messages droped due to wrong Checksums.",
    "Route Message with Checksum Error received.",
    "Route Message too long (over 255 characters) received. Not written.",
    " Route Message(s) too long (over 255 characters) not written.",
    ExitCode::RouteRequest,
    ExitCode::RouteAck,
    ExitCode::RouteList,
};

const ListTexts kTrack = {
    "$PMGNCMD,TRACK*",
    "$PMGNTRK,",
    " \xE2\x96\xA0 Backing up TRACK from ",
    "; TRACK backup created by Trelkin ",
    "; TRACK HISTORY empty",
    " Empty Track History in GPS unit.",
    " Track History Message(s) written to ",
    " There were Track Messages droped due to wrong Checksums.",
    "Track Message with Checksum Error received.",
    "Track Message too long (over 255 characters) received. Not written.",
    " Track Message(s) too long (over 255 characters) not written.",
    ExitCode::TrackRequest,
    ExitCode::TrackAck,
    ExitCode::TrackList,
};


// Route sentences of units before type 11 end in ",<<>>", which the
// restore side of those units does not take back: cut it and re-sum.
void CutOldRouteFormat(std::string& sentence) {
  const std::size_t at = sentence.find(",<<>>");
  if (at == std::string::npos || at == 0) return;
  sentence = WithChecksum(sentence.substr(0, at) + "*");
  Trace("'<<>>' cut from old RTE message format.", 8);
}

}  // namespace

void OpenBackupFile(Session& session) {
  const RunSettings& settings = session.settings;
  const std::string& file = settings.WptFile;
  if (!OutputFileExists(file)) {
    if (!session.output->Create(file)) Fail(ExitCode::CannotCreate, {file});
    return;
  }
  StdinKeys().DiscardTypeAhead();
  ConsoleWrite(" Output file exists: Overwrite, Append, Exit ? [o/a/E] ");
  ConsoleFlush();
  uint8_t key = settings.YesToAll ? 'A' : StdinKeys().ReadKey();
  key = static_cast<uint8_t>(AsciiUpper(static_cast<char>(key)));
  if (key == 'O') {
    ConsoleLine("Overwrite.");
    if (!session.output->Overwrite(file)) Fail(ExitCode::CannotOverwrite, {file});
    return;
  }
  if (key == 'A') {
    ConsoleLine("Append.");
    if (!session.output->Append(file)) Fail(ExitCode::CannotAppend, {file});
    if (settings.YesToAll) Trace("YES forced append on file " + file, 3);
    return;
  }
  // Exit: the file was only looked at, so it stays as it is.
  ConsoleLine("Exit.");
  if (session.link.TransferActive) TransferModeOff(session);
  if (session.link.HandshakeActive) HandshakeOff(session);
  Terminate(ExitCode::Ok);
}

void BackupList(Session& session, BackupKind list, BackupCounts& counts) {
  const RunSettings& settings = session.settings;
  const ListTexts& texts =
      list == BackupKind::Waypoints ? kWaypoints : list == BackupKind::Routes ? kRoutes : kTrack;
  int32_t& count =
      list == BackupKind::Waypoints ? counts.waypoints : list == BackupKind::Routes ? counts.routes : counts.track;
  const UnitInfo& unit = session.unit;
  LinkState& link = session.link;
  OutputFile& output = *session.output;

  ConsoleLine(std::string(texts.startLine) + unit.Name + " GPS on COM" + std::to_string(settings.Port + 1) +
              "...");
  bool messagesDropped = false;

  const std::string request = WithChecksum(texts.request);
  link.LastSentChecksum = NmeaChecksum(texts.request);
  unsigned attempts = 0;
  // A sentence too long to keep ends each wait like a wanted one, so that
  // it is counted, and so that the unit's sends of it count as the unit
  // going on for the time limit, as a damaged sentence's do.
  constexpr bool kReturnOnTooLong = true;
  for (;;) {
    if (attempts > settings.Retries) Fail(texts.requestUnanswered);
    SendSentence(session, request);
    ++attempts;
    if (ReceiveSentence(session, texts.expected, false, kReturnOnTooLong)) break;
  }
  if (link.HandshakeActive && !link.Acknowledged) Fail(texts.requestUnacknowledged);

  // The header goes out only once the unit has answered.
  output.WriteLine(std::string(texts.header) + std::string(kVersionText) + " on " + DateText());
  output.WriteLine("; GPS Unit: " + unit.Name + "[" + std::to_string(unit.TypeId) + "] " + unit.Revision + ".");

  if (link.EndSeen) {
    output.WriteLine(texts.emptyLine);
    ConsoleLine(texts.emptyConsole);
    return;
  }

  const bool marks = settings.Hash > 0 && settings.Verbose > 0;
  // In handshake mode a unit that missed (or got too late) the
  // acknowledgement of a sentence sends it again; the copy is not written
  // a second time.
  std::string lastWritten;
  // Likewise a sentence too long to keep, which the unit sends again until
  // it gives up on it: counted once.
  std::string lastTooLong;
  int32_t tooLong = 0;
  std::string sentence;  // outside the loop: its buffer serves every sentence
  bool more = true;
  while (more) {
    sentence = link.LastSentence;
    if (link.TooLongSeen) {
      if (link.HandshakeActive && sentence == lastTooLong) {
        Trace("Same too long message again. Counted once.", 7);
      } else {
        lastTooLong = sentence;
        ++tooLong;
        Trace(texts.tooLongTrace, 4);
      }
    } else if (link.HandshakeActive && !lastWritten.empty() && sentence == lastWritten) {
      Trace("Same message again after its acknowledgement. Not written twice.", 7);
    } else if (ChecksumValid(sentence)) {
      lastWritten = sentence;
      lastTooLong.clear();
      if (list == BackupKind::Routes && unit.TypeId < 11) CutOldRouteFormat(sentence);
      // Each sentence is on its way to the disk before the next is awaited.
      output.WriteLine(sentence);
      if (marks && count % settings.Hash == 0) {
        ConsoleWrite("#");
        ConsoleFlush();
      }
      ++count;
    } else {
      messagesDropped = true;
      Trace(texts.checksumTrace, 4);
    }
    more = ReceiveSentence(session, texts.expected, false, kReturnOnTooLong) && !link.EndSeen;
  }
  if (!link.EndSeen) Fail(texts.listUnended);

  if (marks) ConsoleLine("");
  ConsoleLine(" " + RightAligned(count, 11) + texts.countText + settings.WptFile);
  if (messagesDropped)
    ConsoleLine(std::string(texts.droppedWarning) + "\r\n Consider using Handshaking (and Retries>0)!");
  if (tooLong > 0) Warn(std::to_string(tooLong) + texts.tooLongWarning);
  counts.tooLong += tooLong;
}

void BackupSummary(const RunSettings& settings, const BackupCounts& counts) {
  if (settings.Verbose == 0) return;
  const int64_t total = static_cast<int64_t>(counts.waypoints) + counts.routes + counts.track;
  ConsoleLine(" Summary: " + std::to_string(counts.waypoints) + " Waypoint(s)/" + std::to_string(counts.routes) +
              " Route Message(s)/" + std::to_string(counts.track) + " Track Messages(s)\r\n   Total:" +
              std::to_string(total) + "Message(s) written to " + settings.WptFile + ".");
}

}  // namespace trelkin
