// What the unit stores: its waypoint, route and track lists as sentences
// (the form in which it sends them), plus any other sentence a host
// uploaded, kept so that nothing sent to the unit is lost.
//
// Files are in the backup format: lines beginning with "$" are sentences,
// ";" lines and empty lines are comments; other lines are skipped. A
// sentence is classified by its address: ...WPL (PMGNWPL, GPWPL) is a
// waypoint, PMGNRTE a route, PMGNTRK a track point, anything else "other".
// SaveLists writes the sentences only, waypoints, routes, track, other, one
// per line with CR LF, through a temporary file and a rename so a reader
// never sees half a file; AppendToSaved adds one line when the new sentence
// belongs at the file's end.
//
// MakeTrack generates a plausible track walk (fixed seed) for benchmarks;
// the quirk functions reshape a stored sentence the way older units send it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

enum class Kind { Waypoint = 0, Route = 1, Track = 2, Other = 3 };

struct Lists {
  std::array<std::vector<std::string>, 4> byKind;
  std::vector<std::string>& Of(Kind k) { return byKind[static_cast<size_t>(k)]; }
  const std::vector<std::string>& Of(Kind k) const { return byKind[static_cast<size_t>(k)]; }
};

Kind Classify(std::string_view sentence);

// Longest line read from a data file; longer lines are skipped with a warning.
inline constexpr size_t kMaxFileLine = 4096;

// Loads a backup-format file into lists; warnings (skipped lines) are
// appended one per line. False with error when the file cannot be read.
bool LoadLists(const std::string& path, Lists& lists, std::string& warnings, std::string& error);
bool SaveLists(const std::string& path, const Lists& lists, std::string& error);
// True when every list after k is empty, so a new k sentence goes last.
bool BelongsAtEnd(const Lists& lists, Kind k);
bool AppendToSaved(const std::string& path, std::string_view sentence, std::string& error);

// n track points along a deterministic walk.
std::vector<std::string> MakeTrack(long n);

// The fields between "$" and the checksum's "*" (the address first), and
// a sentence of fields with its checksum.
std::vector<std::string> Fields(std::string_view sentence);
std::string Build(const std::vector<std::string>& fields);

// "$PMGNRTE,t,n,c,r,NAME,icon,NAME,icon*CS" without the icon fields.
std::string RouteWithoutIcons(std::string_view sentence);
// "$PMGNTRK,...,hhmmss.ss,A,name,ddmmyy*CS" without name and date.
std::string TrackWithoutNameDate(std::string_view sentence);

// "ddmm.mmm" (lat) or "dddmm.mmm" (lon) and the hemisphere letter.
std::string FormatAngle(double degrees, bool longitude, char& hemisphere);

}  // namespace sim
