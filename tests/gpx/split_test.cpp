// Reading a track on several threads must give exactly what one thread
// gives: the same output bytes, counts, warnings and error texts, for files
// that split cleanly and for every kind of file where a piece must not
// count. Pieces are made tiny so that every track point is a boundary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversions.h"
#include "gpx/gpxreader.h"
#include "nmea/checksum.h"

namespace trelkin::gpx {
namespace {

ReadTuning Split(std::size_t piece, unsigned workers) {
  ReadTuning t;
  t.splitFrom = 0;
  t.piece = piece;
  t.workers = workers;
  return t;
}

ReadTuning Alone() {
  ReadTuning t;
  t.split = false;
  return t;
}

std::string S(const std::string& body) { return WithChecksum(body + "*"); }

// count points as a foreign program writes them, the n-th with extra.
std::string Points(int count, const std::string& prefix = "", const std::string& extra = "", int at = -1) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    const std::string lat = std::to_string(48 + i / 1000.0), lon = std::to_string(11 + i / 500.0);
    out += "  <" + prefix + "trkpt lat=\"" + lat + "\" lon=\"" + lon + "\"><" + prefix + "ele>" + std::to_string(500 + i) +
           "</" + prefix + "ele><" + prefix + "time>2024-05-0" + std::to_string(1 + i % 9) + "T10:" +
           std::to_string(10 + i % 50) + ":00Z</" + prefix + "time>" + (i == at ? extra : "") + "</" + prefix + "trkpt>\n";
  }
  return out;
}

std::string Gpx(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\" "
         "xmlns=\"http://www.topografix.com/GPX/1/1\">\n" +
         body + "</gpx>\n";
}

std::string Track(const std::string& points) { return "<trk><name>t</name><trkseg>\n" + points + "</trkseg></trk>\n"; }

std::string OwnExport(const TempDir& dir) {
  std::vector<std::string> lines = {"; TRACK backup created by Trelkin 1.00 on Tue, 22.12.2026",
                                    "; GPS Unit: SIM 315[15] 2.30."};
  for (int i = 0; i < 60; ++i) {
    const std::string ss = std::to_string(10 + i % 50);
    // Every third point in feet: it keeps its sentence in the export.
    lines.push_back(S("$PMGNTRK,4809." + std::to_string(100 + i) + ",N,01135." + std::to_string(500 + i) + ",E,00" +
                      std::to_string(510 + i) + (i % 3 == 0 ? ",F,1405" : ",M,1405") + ss + ".00,A,,220603"));
  }
  lines.push_back(S("$PMGNCMD,END"));
  std::string backup;
  for (const std::string& l : lines) backup += l + "\r\n";
  const Outcome e = Export(dir, backup);
  EXPECT_TRUE(e.ok) << e.error;
  return e.out;
}

TEST(SplitReading, GivesWhatOneThreadGives) {
  TempDir fixtures;
  const std::string own = OwnExport(fixtures);
  const std::string cases[] = {
      own,
      Gpx(Track(Points(40))),
      // Several segments and tracks, a prefix of its own, waypoints after.
      "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg>" + Points(20, "g:") +
          "</g:trkseg><g:trkseg>" + Points(15, "g:") + "</g:trkseg></g:trk><g:trk><g:trkseg>" + Points(10, "g:") +
          "</g:trkseg></g:trk><g:wpt lat=\"1\" lon=\"2\"><g:name>after</g:name></g:wpt></g:gpx>",
      // GPX 1.0 without any namespace.
      "<gpx version=\"1.0\"><trk><trkseg>" + Points(25) + "</trkseg></trk></gpx>",
      // Foreign extensions, CDATA, entities, a namespace declared on a point.
      Gpx(Track(Points(30, "", "<extensions><x:speed xmlns:x=\"urn:x\">3</x:speed><name><![CDATA[a<b]]></name></extensions>",
                       7) +
                Points(5, "", "<name>caf&#xE9; &amp; &lt;trkpt&gt;</name>", 2))),
      // Marks where no piece may start: in a comment, in CDATA, in a PI.
      Gpx(Track(Points(10) + "<!-- <trkpt lat=\"1\" lon=\"2\"></trkpt> -->\n" + Points(10) +
                "<trkpt lat=\"5\" lon=\"5\"><name><![CDATA[ <trkpt lat=\"1\" lon=\"1\"/> ]]></name></trkpt>\n" +
                "<?note <trkpt ?>\n" + Points(10))),
      // Elements a segment does not hold, a point without position, text.
      Gpx(Track(Points(10) + "<other><trkpt lat=\"1\" lon=\"1\"/></other>\n" + Points(5) + "<trkpt lat=\"x\" lon=\"1\"/>\n" +
                "loose text\n" + Points(5))),
      // The default namespace taken away inside the track: not GPX there.
      Gpx("<trk><trkseg>" + Points(5) + "<trkpt xmlns=\"\" lat=\"1\" lon=\"1\"/>" + Points(5) + "</trkseg></trk>"),
      // Errors late in the file, at their exact places.
      Gpx(Track(Points(30) + "<trkpt lat=\"1\" lon=\"1\"><ele>1</elevation></trkpt>\n" + Points(5))),
      Gpx(Track(Points(30))).substr(0, Gpx(Track(Points(30))).size() - 40),
      Gpx(Track(Points(20) + "</trkseg><trkseg>" + Points(3) + "</trkseg></trk></trk>\n")),
      Gpx(Track(Points(20) + "<trkpt lat=\"1\" lon=\"1\">&undefined;</trkpt>" + Points(3))),
      // Expat finds this error at another place when fed in smaller steps.
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"hand\">\n<wpt lat=\"47.5\" lon=\"-1225.2\"><name>Lake "
      "Dock</name></wpt>\n</gpx>rafix.com/GPX/1/1\" xmlns:t=\"https://trelkin.ex" +
          std::string(61, '=') + "\n",
      // A document type with an entity: read on one thread.
      "<!DOCTYPE gpx [<!ENTITY e \"<ele>7</ele>\">]><gpx><trk><trkseg>" + Points(5) +
          "<trkpt lat=\"1\" lon=\"1\">&e;</trkpt>" + Points(5) + "</trkseg></trk></gpx>",
      // Another encoding.
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><trk><trkseg>" + Points(5, "", "<name>\xE9</name>", 3) +
          "</trkseg></trk></gpx>",
  };
  int index = 0;
  for (const std::string& gpx : cases) {
    SCOPED_TRACE("case " + std::to_string(index++));
    TempDir dir;
    const Outcome one = Import(dir, {gpx, Gpx(Track(Points(3)))}, "", false, Alone());
    for (const std::size_t piece : {1, 9, 200}) {
      for (const unsigned workers : {1u, 3u}) {
        SCOPED_TRACE("piece " + std::to_string(piece) + ", workers " + std::to_string(workers));
        const Outcome many = Import(dir, {gpx, Gpx(Track(Points(3)))}, "", false, Split(piece, workers));
        EXPECT_EQ(many.ok, one.ok);
        EXPECT_EQ(many.error, one.error);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.warnings, one.warnings);
        EXPECT_EQ(many.imported.trackPoints, one.imported.trackPoints);
        EXPECT_EQ(many.imported.changes, one.imported.changes);
      }
    }
  }
}

// The reader itself: a clean file is read in pieces (so the test above
// compares two different ways of reading), a file it must not split is not.
class CountingSink : public GpxSink {
 public:
  bool Waypoint(GpxPoint&, std::string&) override { return true; }
  bool Route(GpxRoute&, std::string&) override { return true; }
  bool TrackPoint(GpxPoint&, std::string&) override {
    ++alone;
    return true;
  }
  void Trailing(std::vector<KeptLine>&) override {}
  std::unique_ptr<TrackWriter> NewTrackWriter() override { return std::make_unique<Writer>(); }
  void TrackPoints(std::string_view output, const TrackTally& tally) override {
    ++pieces;
    inPieces += tally.points;
    text += output;
  }
  struct Writer : TrackWriter {
    void Point(const GpxPoint& p, std::string& out, TrackTally& tally) override {
      ++tally.points;
      out += std::to_string(p.lat) + ";";
    }
  };
  long alone = 0, pieces = 0, inPieces = 0;
  std::string text;
};

TEST(SplitReading, SplitsOnlyWhereItMay) {
  const struct {
    std::string gpx;
    bool splits;
  } cases[] = {
      {Gpx(Track(Points(50))), true},
      {"<p:gpx xmlns:p=\"http://www.topografix.com/GPX/1/0\"><p:trk><p:trkseg>" + Points(50, "p:") +
           "</p:trkseg></p:trk></p:gpx>",
       true},
      {"<!DOCTYPE gpx><gpx><trk><trkseg>" + Points(50) + "</trkseg></trk></gpx>", false},
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?><gpx><trk><trkseg>" + Points(50) + "</trkseg></trk></gpx>", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("in.gpx", c.gpx);
    CountingSink sink;
    std::string error;
    bool split = false;
    ASSERT_TRUE(ReadGpx(dir.File("in.gpx"), "in.gpx", sink, error, Split(100, 2), &split)) << error;
    EXPECT_EQ(split, c.splits) << c.gpx.substr(0, 60);
    EXPECT_EQ(sink.alone + sink.inPieces, 50);
    if (c.splits) {
      EXPECT_GT(sink.pieces, 5);
      EXPECT_GT(sink.inPieces, 25);
    }
  }
}

}  // namespace
}  // namespace trelkin::gpx
