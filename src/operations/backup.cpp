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
#include "operations/device.h"
#include "operations/listread.h"
#include "operations/outputfile.h"
#include "operations/transfer_events.h"
#include "platform/clock.h"
#include "platform/console_keys.h"

namespace trelkin {

namespace {

// The file's and the console's texts of the three lists.
struct ListTexts {
  const char* startLine;      // console, before the unit's name
  const char* header;         // first header line, before the version
  const char* emptyLine;      // file line for an empty list
  const char* emptyConsole;   // console line for an empty list
  const char* countText;      // console count line, before the file name
  const char* droppedWarning; // first line of the dropped-checksum warning
  const char* tooLongWarning; // warning after the list, after the count
};

const ListTexts kWaypoints = {
    " \xE2\x96\xA0 Backing up WAYPOINTS from ",
    "; WAYPOINT backup created by Trelkin ",
    "; WAYPOINT list empty",
    " No Waypoints in GPS unit.",
    " Waypoint(s) written to ",
    " There were Waypoint Messages droped due to wrong Checksums.",
    " Waypoint Message(s) too long (over 255 characters) not written.",
};

const ListTexts kRoutes = {
    " \xE2\x96\xA0 Backing up ROUTES from ",
    "; ROUTE backup created by Trelkin ",
    "; ROUTE list empty",
    " No Routes in GPS unit.",
    " Route Message(s) written to ",
    " There were Route Messages droped due to wrong Checksums.",
    " Route Message(s) too long (over 255 characters) not written.",
};

const ListTexts kTrack = {
    " \xE2\x96\xA0 Backing up TRACK from ",
    "; TRACK backup created by Trelkin ",
    "; TRACK HISTORY empty",
    " Empty Track History in GPS unit.",
    " Track History Message(s) written to ",
    " There were Track Messages droped due to wrong Checksums.",
    " Track Message(s) too long (over 255 characters) not written.",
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

namespace {

// Writes the list's section: the header once the unit has answered, then
// each sentence as it arrives, with its progress mark (and its progress
// event, with an event stream).
class FileSink final : public ListSink {
 public:
  FileSink(Session& session, BackupKind list, const ListTexts& texts, int32_t& count)
      : session_(session), list_(list), texts_(texts), count_(count),
        marks_(session.settings.Hash > 0 && session.settings.Verbose > 0), events_(session.events),
        eventList_(TransferListOf(list)) {}

  void Answered(bool empty) override {
    const UnitInfo& unit = session_.unit;
    OutputFile& output = *session_.output;
    output.WriteLine(std::string(texts_.header) + std::string(kVersionText) + " on " + DateText());
    output.WriteLine("; GPS Unit: " + unit.Name + "[" + std::to_string(unit.TypeId) + "] " + unit.Revision + ".");
    empty_ = empty;
    if (!empty) return;
    output.WriteLine(texts_.emptyLine);
    ConsoleLine(texts_.emptyConsole);
  }

  void Take(std::string& sentence) override {
    if (list_ == BackupKind::Routes && session_.unit.TypeId < 11) CutOldRouteFormat(sentence);
    // Each sentence is on its way to the disk before the next is awaited.
    session_.output->WriteLine(sentence);
    if (marks_ && count_ % session_.settings.Hash == 0) {
      ConsoleWrite("#");
      ConsoleFlush();
    }
    ++count_;
    if (events_) EmitProgress(*events_, eventLine_, eventList_, count_);
  }

  bool marks() const { return marks_; }
  bool empty() const { return empty_; }
  TransferList eventList() const { return eventList_; }

 private:
  Session& session_;
  BackupKind list_;
  const ListTexts& texts_;
  int32_t& count_;
  bool marks_;
  bool empty_ = false;
  RunEvents* events_;
  TransferList eventList_;
  std::string eventLine_;  // kept: a progress line costs no allocation
};

}  // namespace

void BackupList(Session& session, BackupKind list, BackupCounts& counts) {
  const RunSettings& settings = session.settings;
  const ListTexts& texts =
      list == BackupKind::Waypoints ? kWaypoints : list == BackupKind::Routes ? kRoutes : kTrack;
  int32_t& count =
      list == BackupKind::Waypoints ? counts.waypoints : list == BackupKind::Routes ? counts.routes : counts.track;

  ConsoleLine(std::string(texts.startLine) + session.unit.Name + " GPS on COM" + std::to_string(settings.Port + 1) +
              "...");
  FileSink sink(session, list, texts, count);
  RunEvents* const events = session.events;
  if (events) EmitListBegin(*events, sink.eventList());
  const ListReadResult read = ReadList(session, list, sink);
  if (sink.empty()) {
    if (events) EmitListEnd(*events, sink.eventList(), 0);
    return;
  }

  if (sink.marks()) ConsoleLine("");
  ConsoleLine(" " + RightAligned(count, 11) + texts.countText + settings.WptFile);
  if (read.dropped)
    ConsoleLine(std::string(texts.droppedWarning) + "\r\n Consider using Handshaking (and Retries>0)!");
  if (read.tooLong > 0) Warn(std::to_string(read.tooLong) + texts.tooLongWarning);
  counts.tooLong += read.tooLong;
  if (events) EmitListEnd(*events, sink.eventList(), count);
}

void BackupSummary(const RunSettings& settings, const BackupCounts& counts) {
  if (settings.Verbose == 0) return;
  const int64_t total = static_cast<int64_t>(counts.waypoints) + counts.routes + counts.track;
  ConsoleLine(" Summary: " + std::to_string(counts.waypoints) + " Waypoint(s)/" + std::to_string(counts.routes) +
              " Route Message(s)/" + std::to_string(counts.track) + " Track Messages(s)\r\n   Total:" +
              std::to_string(total) + "Message(s) written to " + settings.WptFile + ".");
}

}  // namespace trelkin
