// Input files for the GPX tests: a generated track
// backup, and GPX files as other programs write them.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "nmea/checksum.h"

namespace testing_support {

// A backup of a track alone with points sentences, about 100 bytes of GPX a
// point; every 1000th point is in feet, which keeps its sentence in an
// export.
inline std::string TrackBackup(int points) {
  std::string backup = "; TRACK backup created by Trelkin 1.00 on Tue, 22.12.2026\r\n; GPS Unit: SIM 315[15] 2.30.\r\n";
  char body[96];
  for (int i = 0; i < points; ++i) {
    std::snprintf(body, sizeof body, "$PMGNTRK,48%02d.%03d,N,011%02d.%03d,E,%05d,%c,%02d%02d%02d.00,A,,010603*",
                  i / 1000 % 60, i % 1000, i / 2000 % 60, i % 997, 500 + i % 300, i % 1000 == 0 ? 'F' : 'M',
                  i / 3600 % 24, i / 60 % 60, i % 60);
    backup += trelkin::WithChecksum(body) + "\r\n";
  }
  return backup;
}

// GPX of other programs, name and content: 1.0 with an internal entity,
// character references, CDATA and a foreign namespace; 1.1 with a prefix
// for its namespace, routes of points that are no waypoints and tracks of
// several segments; Latin-1 text; a byte order mark and CR LF lines.
inline std::vector<std::pair<std::string, std::string>> ForeignGpx() {
  return {
      {"v10.gpx",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
       "<!DOCTYPE gpx [<!ENTITY town \"M&#252;nchen\">]>\n"
       "<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\" xmlns:x=\"urn:x\">\n"
       " <wpt lat=\"48.1\" lon=\"11.5\"><ele>519.6</ele><name>&town; Hbf</name><desc>Main, station</desc>"
       "<sym>Gas Station</sym><x:course>12</x:course></wpt>\n"
       " <wpt lat=\"48.2\" lon=\"11.6\"><name><![CDATA[M\xC3\xBCnchen <Ost>]]></name><sym>Space Ship</sym></wpt>\n"
       " <wpt lat=\"48.3\" lon=\"11.7\"/>\n"
       " <wpt lat=\"91\" lon=\"11.7\"><name>bad</name></wpt>\n"
       "</gpx>\n"},
      {"v11.gpx",
       "<?xml version=\"1.0\"?>\n<p:gpx version=\"1.1\" creator=\"t\" xmlns:p=\"http://www.topografix.com/GPX/1/1\">\n"
       "<p:rte><p:name>Tour</p:name>"
       "<p:rtept lat=\"48.1\" lon=\"11.5\"><p:name>M\xC3\xBCnchen Hbf</p:name></p:rtept>"
       "<p:rtept lat=\"47.0\" lon=\"11.0\"><p:name>Summit</p:name><p:sym>Summit</p:sym></p:rtept>"
       "<p:rtept lat=\"47.0\" lon=\"11.0\"><p:name>Summit</p:name></p:rtept></p:rte>"
       "<p:trk><p:trkseg><p:trkpt lat=\"1\" lon=\"2\"><p:time>2003-06-22T16:05:00+02:00</p:time>"
       "<p:extensions><q:e xmlns:q=\"urn:q\"><q:time>x</q:time></q:e></p:extensions></p:trkpt></p:trkseg>"
       "<p:trkseg><p:trkpt lat=\"3\" lon=\"4\"><p:ele>10</p:ele></p:trkpt></p:trkseg></p:trk>\n</p:gpx>\n"},
      {"latin1.gpx",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<gpx version=\"1.1\" creator=\"x\" "
       "xmlns=\"http://www.topografix.com/GPX/1/1\"><wpt lat=\"-33.5\" lon=\"-70.25\"><name>Pe\xF1" "alol\xE9n</name>"
       "<cmt>\xC0 la plage, caf\xE9</cmt><sym>Restaurant</sym></wpt></gpx>\n"},
      {"bom-crlf.gpx",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<gpx version=\"1.1\" creator=\"y\" "
       "xmlns=\"http://www.topografix.com/GPX/1/1\">\r\n<trk><name>Walk</name><trkseg>\r\n"
       "<trkpt lat=\"51.5\" lon=\"-0.125\"><ele>12.5</ele><time>2024-02-29T23:59:59Z</time></trkpt>\r\n"
       "<trkpt lat=\"51.5001\" lon=\"-0.1251\"><time>2024-03-01T00:00:01.5Z</time></trkpt>\r\n"
       "</trkseg></trk>\r\n</gpx>\r\n"},
  };
}

}  // namespace testing_support
