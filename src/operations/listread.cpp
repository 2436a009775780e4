#include "operations/listread.h"

#include <string>

#include "base/console.h"
#include "nmea/checksum.h"
#include "nmea/linkstate.h"
#include "nmea/receiver.h"
#include "nmea/sender.h"

namespace trelkin {

namespace {

// What the unit is asked, what a wanted sentence contains, and the codes
// of the list's failures.
struct ListProtocol {
  const char* request;        // request sentence up to its "*"
  const char* expected;       // text a wanted sentence contains
  const char* checksumTrace;  // trace of a sentence left out
  const char* tooLongTrace;   // trace of a sentence too long to keep
  ExitCode requestUnanswered;
  ExitCode requestUnacknowledged;
  ExitCode listUnended;
};

constexpr ListProtocol kWaypoints = {
    "$PMGNCMD,WAYPOINT*", "WPL,", "Waypoint Message with Checksum Error received.",
    "Waypoint Message too long (over 255 characters) received. Not written.",
    ExitCode::WaypointRequest, ExitCode::WaypointAck, ExitCode::WaypointList,
};
constexpr ListProtocol kRoutes = {
    "$PMGNCMD,ROUTE*", "$PMGNRTE,", "Route Message with Checksum Error received.",
    "Route Message too long (over 255 characters) received. Not written.",
    ExitCode::RouteRequest, ExitCode::RouteAck, ExitCode::RouteList,
};
constexpr ListProtocol kTrack = {
    "$PMGNCMD,TRACK*", "$PMGNTRK,", "Track Message with Checksum Error received.",
    "Track Message too long (over 255 characters) received. Not written.",
    ExitCode::TrackRequest, ExitCode::TrackAck, ExitCode::TrackList,
};

}  // namespace

ListReadResult ReadList(Session& session, BackupKind list, ListSink& sink) {
  const RunSettings& settings = session.settings;
  const ListProtocol& p = list == BackupKind::Waypoints ? kWaypoints : list == BackupKind::Routes ? kRoutes : kTrack;
  LinkState& link = session.link;

  const std::string request = WithChecksum(p.request);
  link.LastSentChecksum = NmeaChecksum(p.request);
  unsigned attempts = 0;
  // A sentence too long to keep ends each wait like a wanted one, so that
  // it is counted, and so that the unit's sends of it count as the unit
  // going on for the time limit, as a damaged sentence's do.
  constexpr bool kReturnOnTooLong = true;
  for (;;) {
    if (attempts > settings.Retries) Fail(p.requestUnanswered);
    SendSentence(session, request);
    ++attempts;
    if (ReceiveSentence(session, p.expected, false, kReturnOnTooLong)) break;
  }
  if (link.HandshakeActive && !link.Acknowledged) Fail(p.requestUnacknowledged);

  ListReadResult result;
  sink.Answered(link.EndSeen);
  if (link.EndSeen) return result;

  // In handshake mode a unit that missed (or got too late) the
  // acknowledgement of a sentence sends it again; the copy is not taken
  // a second time.
  std::string lastTaken;
  // Likewise a sentence too long to keep, which the unit sends again until
  // it gives up on it: counted once.
  std::string lastTooLong;
  std::string sentence;  // outside the loop: its buffer serves every sentence
  bool more = true;
  while (more) {
    sentence = link.LastSentence;
    if (link.TooLongSeen) {
      if (link.HandshakeActive && sentence == lastTooLong) {
        Trace("Same too long message again. Counted once.", 7);
      } else {
        lastTooLong = sentence;
        ++result.tooLong;
        Trace(p.tooLongTrace, 4);
      }
    } else if (link.HandshakeActive && !lastTaken.empty() && sentence == lastTaken) {
      Trace("Same message again after its acknowledgement. Not written twice.", 7);
    } else if (ChecksumValid(sentence)) {
      lastTaken = sentence;
      lastTooLong.clear();
      sink.Take(sentence);
    } else {
      result.dropped = true;
      Trace(p.checksumTrace, 4);
    }
    more = ReceiveSentence(session, p.expected, false, kReturnOnTooLong) && !link.EndSeen;
  }
  if (!link.EndSeen) Fail(p.listUnended);
  return result;
}

}  // namespace trelkin
