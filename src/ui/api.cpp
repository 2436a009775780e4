/*
 * Turns requests under /api/ into calls on the shared UiContext and writes the answers.
 * AddApiRoutes binds each path to a lambda or to a longer function such as Import; PostJson wraps
 * the routes that take a JSON body, so their handlers receive a parsed object. The helpers that
 * return bool and take the response have already written the error when they return false, and the
 * caller just returns. Conversions run a child program to its end and judge it by its exit, its
 * event lines and its error text, while jobs are only started here and answered through
 * ReplyStart.
 */
#include "ui/api.h"

#include <httplib.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/serial_devices.h"
#include "ui/backup_data.h"
#include "ui/child_run.h"
#include "ui/file_names.h"
#include "ui/private_folder.h"
#include "ui/thinning.h"
#include "ui/ui_context.h"

namespace trelkin {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::size_t kBodyCap = 1024 * 1024;
constexpr auto kConvertLimit = 300s;
constexpr int kMaxViewPixels = 20000;

void Reply(httplib::Response& res, const OrderedJson& body, int status = 200) {
  res.status = status;
  // File names and program messages may hold bytes that are not valid UTF-8. With the replace
  // handler dump substitutes them; the default handler would throw in the middle of a request.
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

void Error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  Reply(res, OrderedJson{{"error", code}, {"message", message}}, status);
}

// The parameter, or empty.
std::string Param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

// Leaves the checked name in name and returns true, or writes a 400 and returns false. After false
// the caller must return without touching the response again.
bool FileParam(const httplib::Request& req, httplib::Response& res, const std::vector<std::string_view>& endings,
               std::string& name) {
  name = Param(req, "file");
  std::string why;
  if (PlainFileName(name, endings, why)) return true;
  Error(res, 400, "name", why);
  return false;
}

// The counterpart of FileParam for a JSON body. A missing field or one that is not a string
// becomes an empty name and goes through the same PlainFileName check.
bool FileField(const Json& body, httplib::Response& res, const std::vector<std::string_view>& endings,
               std::string& name) {
  const auto it = body.find("file");
  name = it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  std::string why;
  if (PlainFileName(name, endings, why)) return true;
  Error(res, 400, "name", why);
  return false;
}

// A POST route whose body is a JSON object of at most kBodyCap bytes.
using JsonHandler = std::function<void(const httplib::Request&, httplib::Response&, const Json&)>;

void Answer(const httplib::Request& req, httplib::Response& res, const std::string& body, const JsonHandler& handle) {
  // An empty body counts as {}, so that actions without parameters can be posted bare. With
  // exceptions turned off, broken JSON gives a discarded value, which is no object and ends in the
  // same 400 as an array or a number.
  Json parsed = body.empty() ? Json::object() : Json::parse(body, nullptr, false);
  if (!parsed.is_object()) {
    Error(res, 400, "body", "The request's body is not a JSON object.");
    return;
  }
  handle(req, res, parsed);
}

// Registers the pattern twice, since httplib keeps handlers that read the content themselves apart
// from those that find it in req.body. Both forms end in Answer. Each lambda holds its own copy of
// handle, because the parameter is gone once this function returns.
void PostJson(httplib::Server& server, const std::string& pattern, JsonHandler handle) {
  server.Post(pattern, [handle](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
    std::string body;
    bool tooLarge = false;
    reader([&](const char* data, std::size_t size) {
      // Checked before the append, so body never grows past the cap; exactly kBodyCap bytes still
      // pass. Returning false makes httplib stop reading.
      if (body.size() + size > kBodyCap) {
        tooLarge = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (tooLarge) {
      Error(res, 413, "too-large", "The request is too large.");
      return;
    }
    Answer(req, res, body, handle);
  });
  server.Post(pattern, [handle](const httplib::Request& req, httplib::Response& res) {
    Answer(req, res, req.body, handle);
  });
}

void ReplyStart(httplib::Response& res, const JobStart& start) {
  // A start that is refused brings its own HTTP status, code and message, which go out unchanged.
  if (start.status == 200) {
    Reply(res, OrderedJson{{"job", start.id}});
  } else {
    Error(res, start.status, start.error, start.message);
  }
}

OrderedJson SettingsJson(const ConnectionSettings& s) {
  return OrderedJson{{"file", s.file}, {"port", s.port}, {"device", s.device}, {"speed", s.speed},
                     {"handshake", s.handshake}};
}

OrderedJson BoxJson(const std::optional<GeoBox>& box) {
  // JSON null stands for no box. The order of the four numbers is the one ParseBox reads, so the
  // page can send a box back as it came.
  if (!box) return nullptr;
  return OrderedJson::array({box->minLat, box->minLon, box->maxLat, box->maxLon});
}

const char* KindName(SerialDeviceKind kind) {
  switch (kind) {
    case SerialDeviceKind::Usb:
      return "usb";
    case SerialDeviceKind::Acm:
      return "acm";
    case SerialDeviceKind::Uart:
      return "uart";
    case SerialDeviceKind::Com:
      return "com";
    case SerialDeviceKind::Other:
      return "other";
  }
  // Reached only by a value outside the enumeration.
  return "other";
}

// "minLat,minLon,maxLat,maxLon"
bool ParseBox(const std::string& text, GeoBox& box) {
  double v[4];
  const char* at = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtod(at, &end);
    // end == at means that no number was found, errno catches values out of range, and isfinite
    // refuses the words "inf" and "nan", which strtod accepts.
    if (end == at || errno != 0 || !std::isfinite(v[i])) return false;
    at = end;
    if (i < 3) {
      // A comma must follow each of the first three numbers directly. What follows the fourth is
      // tested after the loop.
      if (*at != ',') return false;
      ++at;
    }
  }
  // Nothing may follow the fourth number, and each minimum must not exceed its maximum. A box
  // across the 180th meridian is therefore refused: in "10,170,20,-170" the 170 is greater than
  // -170.
  if (*at != '\0' || v[0] > v[2] || v[1] > v[3]) return false;
  box = {v[0], v[1], v[2], v[3]};
  return true;
}

bool ParsePixels(const std::string& text, int& pixels) {
  // At most five digits, so atoi sees 99999 at the highest and cannot overflow. The range test
  // below then refuses "0" and "20001".
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  pixels = std::atoi(text.c_str());
  return pixels > 0 && pixels <= kMaxViewPixels;
}

GeoBox BoxOf(const std::vector<GeoPoint>& points) {
  // Starts inside out, each minimum at its highest value and each maximum at its lowest, so that
  // the first point sets all four sides. Without points it stays that way, which is why BackupJson
  // asks for a box only when the track has points.
  GeoBox box{90, 180, -90, -180};
  for (const GeoPoint& p : points) {
    box.minLat = std::min(box.minLat, p.lat);
    box.maxLat = std::max(box.maxLat, p.lat);
    box.minLon = std::min(box.minLon, p.lon);
    box.maxLon = std::max(box.maxLon, p.lon);
  }
  return box;
}

OrderedJson BackupJson(const BackupData& data) {
  const BackupSummary& s = data.summary;
  OrderedJson waypoints = OrderedJson::array();
  for (const WaypointItem& w : data.waypoints) {
    // A waypoint without an altitude gets null for "alt", not 0, which would be a real height.
    waypoints.push_back({{"name", w.name},
                         {"comment", w.comment},
                         {"lat", w.lat},
                         {"lon", w.lon},
                         {"alt", w.alt ? OrderedJson(*w.alt) : OrderedJson()},
                         {"icon", w.icon},
                         {"iconName", w.iconName},
                         {"line", w.line}});
  }
  OrderedJson routes = OrderedJson::array();
  for (const RouteItem& r : data.routes)
    routes.push_back({{"number", r.number}, {"name", r.name}, {"points", r.points}, {"lines", r.lines}});
  OrderedJson errors = OrderedJson::array();
  for (const ShowError& e : data.errors) errors.push_back({{"line", e.line}, {"text", e.text}});
  // The summary's count is used only when the summary is complete; otherwise the points actually
  // read are counted, so the number fits the track that is there.
  const int64_t points = s.complete ? s.trackPoints : static_cast<int64_t>(data.track.size());
  // The track's own box (show's covers the waypoints too), for framing it.
  std::optional<GeoBox> box;
  if (!data.track.empty()) box = BoxOf(data.track);
  return OrderedJson{{"file", s.file},
                     {"unit", s.unit},
                     {"typeId", s.typeId},
                     {"revision", s.revision},
                     {"created", s.created},
                     {"waypoints", waypoints},
                     {"routes", routes},
                     {"track",
                      {{"points", points},
                       {"start", s.trackStart},
                       {"end", s.trackEnd},
                       {"length", s.trackLength},
                       {"bbox", BoxJson(box)}}},
                     {"errors", errors}};
}

// Picks the most telling text for a failed run, in this order: why it did not start, the message
// of its last "end" event, the time limit, the last line of its error output, and a general
// sentence. The parameter what opens a sentence, as in "The export took too long and was stopped."
std::string ProgramMessage(const ChildResult& run, const std::string& what) {
  if (!run.started) return run.startError;
  // Searched from the back, so the latest "end" event with a message wins. Lines that are not JSON
  // objects are passed over.
  for (auto it = run.events.rbegin(); it != run.events.rend(); ++it) {
    const Json e = Json::parse(*it, nullptr, false);
    if (e.is_object() && e.value("event", "") == "end" && e.contains("message") && e["message"].is_string() &&
        !e["message"].get<std::string>().empty())
      return e["message"].get<std::string>();
  }
  const std::string last = LastLine(run.errors);
  if (run.timedOut) return what + " took too long and was stopped.";
  return last.empty() ? what + " failed." : last;
}

// A unit type id ("37") or family ("315", "330") for the import.
bool UnitParameter(const std::string& text) {
  // The text becomes an argument of the import program, so nothing but one to three digits gets
  // through.
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

void Export(UiContext& ui, httplib::Response& res, const Json& body) {
  std::string name;
  if (!FileField(body, res, {".wpt"}, name)) return;
  // Asked before the program is started, so that a missing backup gets a plain 404 and not the 500
  // of a failed conversion.
  if (!NameExists(ui.library.PathOf(name))) {
    Error(res, 404, "missing", "There is no backup " + name + " in the library.");
    return;
  }
  // The result goes beside the backup under the same stem: "trip.wpt" is exported to "trip.gpx".
  // Both names are plain ones, relative to the library folder set as the run's folder below.
  const std::string gpx = WithExtension(name, ".gpx");
  ChildStart start;
  start.program = ui.programs.gpx;
  start.folder = ui.library.Folder();
  start.arguments = {"export", name, "-o", gpx};
  start.events = true;
  start.lifeline = true;
  ChildResult run;
  // Blocks this request until the program ends or the 300 seconds are up. Its ordinary output is
  // dropped; ProgramMessage needs only the events and the errors.
  RunToEnd(start, [](std::string_view) {}, kConvertLimit, run);
  // The exit code counts only after a run that started, kept within its time and ended normally,
  // hence the order of the tests.
  if (!run.started || run.timedOut || !run.exit.normal || run.exit.code != 0) {
    Error(res, 500, "export", ProgramMessage(run, "The export"));
    return;
  }
  Reply(res, OrderedJson{{"file", gpx}});
}

// A name in the library that no file has yet: name, name-2, name-3, ...
std::string FreeName(UiContext& ui, const std::string& wanted) {
  // For "trip.wpt" the stem is "trip", and the names tried are "trip.wpt", "trip-2.wpt",
  // "trip-3.wpt" and so on up to 999. A candidate that PlainFileName refuses is skipped like a
  // taken one. The answer is empty when none is left. The name is not reserved, so the caller must
  // cope with its being taken meanwhile.
  const std::string stem = WithExtension(wanted, "");
  for (int n = 1; n < 1000; ++n) {
    const std::string candidate = n == 1 ? wanted : stem + "-" + std::to_string(n) + ".wpt";
    std::string why;
    if (PlainFileName(candidate, {".wpt"}, why) && !NameExists(ui.library.PathOf(candidate))) return candidate;
  }
  return "";
}

// Stores the upload in a private folder, converts it there, and only then installs the result in
// the library, so a failed conversion leaves nothing among the backups. The reader is null when
// httplib has already put the body into req.body.
void Import(UiContext& ui, const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  const std::string name = Param(req, "name");
  std::string why;
  if (!PlainFileName(name, {".gpx"}, why)) {
    Error(res, 400, "name", why);
    return;
  }
  std::string unit = Param(req, "unit");
  if (!unit.empty() && !UnitParameter(unit)) {
    Error(res, 400, "unit", "The unit must be a type number or the family 315 or 330.");
    return;
  }
  // Without a unit in the request the type of the unit known to the jobs is used. If none is known
  // either, unit stays empty and the program is run without --unit.
  if (unit.empty()) {
    const OrderedJson known = ui.jobs.Unit();
    if (known.is_object() && known.contains("type") && known["type"].is_number_integer())
      unit = std::to_string(known["type"].get<int>());
  }
  // A form upload would wrap the file in parts with headers of their own, while the code below
  // stores the body as the GPX file itself.
  if (req.is_multipart_form_data()) {
    Error(res, 400, "body", "Send the GPX file itself as the request's body.");
    return;
  }
  PrivateFolder folder("trelkin-upload");
  if (!folder.Made()) {
    Error(res, 500, "upload", "Cannot make a temporary folder for the upload.");
    return;
  }
  // The upload goes to the disk as it arrives.
  // Under its own name, which the import's messages then give.
  const std::string upload = folder.File(name);
  const int fd = CreateNewFile(upload);
  if (fd < 0) {
    Error(res, 500, "upload", "Cannot store the upload: " + std::string(std::strerror(errno)) + ".");
    return;
  }
  bool written = true;
  std::size_t size = 0;
  bool read = true;
  if (reader != nullptr) {
    read = (*reader)([&](const char* data, std::size_t length) {
      size += length;
      // The size is counted before the write, so no byte beyond the cap reaches the disk. A file
      // of exactly kUploadCap bytes passes.
      if (size > kUploadCap) return false;
      written = written && WriteAll(fd, std::string_view(data, length));
      return written;
    });
  } else {
    written = WriteAll(fd, req.body);
  }
  // Closed ahead of all the checks below, so that none of their early returns leaves the
  // descriptor open. The result is kept because a write error may show only at the close.
  const bool closed = CloseFile(fd);
  if (size > kUploadCap) {
    Error(res, 413, "too-large", "The file is larger than 64 MiB.");
    return;
  }
  // httplib sets 413 itself when its own payload limit ends the reading. That can happen before
  // size has passed kUploadCap, and the page should get the same message either way.
  if (!read && res.status == 413) {
    Error(res, 413, "too-large", "The file is larger than 64 MiB.");
    return;
  }
  if (!read) {
    Error(res, 400, "upload", "The upload broke off.");
    return;
  }
  if (!written || !closed) {
    Error(res, 500, "upload", "The upload could not be stored.");
    return;
  }
  // "trip.gpx" becomes "trip.wpt", still in the private folder, which is the run's folder for the
  // import and for the show that follows.
  const std::string output = WithExtension(name, ".wpt");
  ChildStart start;
  start.program = ui.programs.gpx;
  start.folder = folder.Path();
  start.arguments = {"import", name, "-o", output};
  if (!unit.empty()) {
    start.arguments.push_back("--unit");
    start.arguments.push_back(unit);
  }
  start.events = true;
  start.lifeline = true;
  ChildResult run;
  RunToEnd(start, [](std::string_view) {}, kConvertLimit, run);
  // Gathered before the run is judged, because both the failure and the success answer list the
  // changes. The "event" key is the same in all of them and is dropped; the other fields go to the
  // page as they came.
  OrderedJson changes = OrderedJson::array();
  for (const std::string& line : run.events) {
    OrderedJson e = OrderedJson::parse(line, nullptr, false);
    if (!e.is_object() || e.value("event", "") != "change") continue;
    e.erase("event");
    changes.push_back(e);
  }
  if (!run.started || run.timedOut || !run.exit.normal || run.exit.code != 0) {
    // Not sent through Error, which has no room for the changes. 422 tells a file that could not
    // be converted from a request that was malformed.
    Reply(res, OrderedJson{{"error", "import"}, {"message", ProgramMessage(run, "The import")}, {"changes", changes}},
          422);
    return;
  }
  // The summary of what came out, from the same reader as the library's.
  ShowReader reader2;
  // A second run of the same program, this time on the converted file. Its output lines feed
  // reader2. The outcome of this run is not tested: if no file was read, summary stays an empty
  // object and the import still goes on.
  ChildStart show;
  show.program = ui.programs.gpx;
  show.folder = folder.Path();
  show.arguments = {"show", "--summary", output};
  ChildResult shown;
  RunToEnd(show, [&](std::string_view line) { reader2.Line(line); }, kConvertLimit, shown);
  OrderedJson summary = OrderedJson::object();
  if (!reader2.Files().empty()) {
    const BackupSummary& s = reader2.Files().front().summary;
    summary = {{"waypoints", s.waypoints}, {"routes", s.routes}, {"trackPoints", s.trackPoints}};
  }
  // Done only now, after the conversion has succeeded, and needed before the file can be
  // installed.
  if (!ui.library.Ensure(why)) {
    Error(res, 500, "library", why);
    return;
  }
  // Between FreeName and Install another request may take the name. Install then reports it
  // through exists, and the next round looks for a new one, five times at most. Any other failure
  // ends the loop at once, since another name would not help.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::string target = FreeName(ui, output);
    if (target.empty()) break;
    bool exists = false;
    if (ui.files.Install(folder.File(output), ui.library.PathOf(target), true, exists, why)) {
      // Announced only after the file is in place, so that whoever reacts by listing the library
      // finds it.
      ui.hub.StateChanged();
      Reply(res, OrderedJson{{"file", target}, {"changes", changes}, {"summary", summary}});
      return;
    }
    if (!exists) break;
  }
  Error(res, 500, "library", why.empty() ? "The imported file could not be put into the library." : why);
}

void Download(UiContext& ui, const httplib::Request& req, httplib::Response& res) {
  std::string name;
  if (!FileParam(req, res, {".gpx", ".wpt"}, name)) return;
  const std::string path = ui.library.PathOf(name);
  const int fd = OpenForReading(path);
  int64_t size = 0;
  // The name may belong to something that opens but is no regular file, so an open descriptor has
  // to be closed before the 404.
  if (fd < 0 || !RegularFileSize(fd, size)) {
    if (fd >= 0) CloseFile(fd);
    Error(res, 404, "missing", "There is no file " + name + " in the library.");
    return;
  }
  // The name as a quoted ASCII fallback and in full as UTF-8.
  std::string ascii, encoded;
  // Works byte by byte on the UTF-8 name. "é.gpx" begins with the bytes C3 A9 and gives "__.gpx"
  // as the fallback and "%C3%A9.gpx" in full. The double quote is replaced too, as it would end
  // the quoted fallback early.
  for (unsigned char c : name) {
    ascii += c < 0x80 && c != '"' ? static_cast<char>(c) : '_';
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      // Room for the percent sign, two digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  res.set_header("Content-Disposition", "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + encoded);
  // httplib calls the two lambdas below after Download has returned, so the descriptor is shared
  // between them and not kept in a local. The second one, the releaser, closes it when the
  // transfer is over, complete or not.
  auto file = std::make_shared<int>(fd);
  res.set_content_provider(
      static_cast<std::size_t>(size),
      name.size() > 4 && name.substr(name.size() - 4) == ".gpx" ? "application/gpx+xml" : "text/plain; charset=utf-8",
      [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        char buffer[65536];
        // Sends at most 64 KiB for each call; httplib calls again with a higher offset until the
        // announced size has gone out. Should the file have become shorter meanwhile, the read
        // gives nothing and false breaks the transfer off.
        const long long n =
            ReadSomeAt(*file, static_cast<int64_t>(offset), buffer, std::min(length, sizeof buffer));
        if (n <= 0) return false;
        return sink.write(buffer, static_cast<std::size_t>(n));
      },
      [file](bool) { CloseFile(*file); });
}

}  // namespace

OrderedJson StateJson(UiContext& ui, bool withJobs) {
  ConnectionSettings settings;
  std::string why;
  OrderedJson state;
  state["version"] = ui.version;
  // Settings that cannot be loaded do not spoil the rest of the state: the reason takes their
  // place under "error", and the page has to look for that key.
  if (ui.settings.Load(settings, why)) {
    state["settings"] = SettingsJson(settings);
  } else {
    state["settings"] = OrderedJson{{"error", why}};
  }
  state["library"] = ui.library.Folder();
  state["unit"] = ui.jobs.Unit();
  if (withJobs) state["jobs"] = ui.jobs.All();
  return state;
}

// The lambdas keep a reference to ui, so it must outlive the server's last request. Many of them
// write "return Error(...)": both return void, and this sends the answer and leaves in one step.
void AddApiRoutes(httplib::Server& server, UiContext& ui) {
  server.Get("/api/state", [&ui](const httplib::Request&, httplib::Response& res) { Reply(res, StateJson(ui, true)); });

  server.Get("/api/devices", [&ui](const httplib::Request&, httplib::Response& res) {
    OrderedJson devices = OrderedJson::array();
    ConnectionSettings settings;
    std::string why;
    // When the settings cannot be loaded, the list holds just the devices the system reports,
    // without an entry from the settings.
    const bool known = ui.settings.Load(settings, why);
    bool listed = false;
    for (const SerialDevice& d : SerialDevicesPresent()) {
      listed = listed || (known && d.path == settings.device);
      std::string label = BaseName(d.path);
      // A device with a target shows both names: path "/dev/gps" with target "/dev/ttyUSB0" reads
      // "gps (ttyUSB0)".
      if (!d.target.empty()) label += " (" + BaseName(d.target) + ")";
      devices.push_back({{"path", d.path}, {"label", label}, {"kind", KindName(d.kind)}});
    }
    // The device of the settings is a choice too, found by the system or not.
    if (known && !listed)
      devices.insert(devices.begin(), OrderedJson{{"path", settings.device},
                                                  {"label", BaseName(settings.device) + " (in the settings)"},
                                                  {"kind", "other"}});
    Reply(res, OrderedJson{{"devices", devices}});
  });

  PostJson(server, "/api/settings", [&ui](const httplib::Request&, httplib::Response& res, const Json& body) {
    // Only the fields present in the body are set in change. A field of the wrong type, null
    // included, ends the request before anything is saved.
    SettingsChange change;
    if (body.contains("device")) {
      if (!body["device"].is_string()) return Error(res, 400, "device", "The device must be a name.");
      change.device = body["device"].get<std::string>();
    }
    if (body.contains("speed")) {
      if (!body["speed"].is_number_integer()) return Error(res, 400, "speed", "The speed must be a number.");
      change.speed = body["speed"].get<int>();
    }
    if (body.contains("handshake")) {
      if (!body["handshake"].is_boolean()) return Error(res, 400, "handshake", "The handshake is on or off.");
      change.handshake = body["handshake"].get<bool>();
    }
    // A running job read its settings at its start: saving cannot upset it.
    ConnectionSettings settings;
    std::string why;
    if (!ui.settings.Save(change, settings, why)) return Error(res, 400, "settings", why);
    // Comes after a successful Save, so that listeners who ask for the state again see the new
    // settings.
    ui.hub.StateChanged();
    Reply(res, OrderedJson{{"settings", SettingsJson(settings)}});
  });

  PostJson(server, "/api/identify", [&ui](const httplib::Request&, httplib::Response& res, const Json&) {
    ReplyStart(res, ui.jobs.Identify());
  });
  PostJson(server, "/api/find", [&ui](const httplib::Request&, httplib::Response& res, const Json&) {
    ReplyStart(res, ui.jobs.Find());
  });

  PostJson(server, "/api/backup", [&ui](const httplib::Request&, httplib::Response& res, const Json& body) {
    std::string name;
    if (!FileField(body, res, {".wpt"}, name)) return;
    std::vector<std::string> lists;
    const auto it = body.find("lists");
    // Leaving out "lists" means all three. A list that is given is passed on as it stands: only
    // the type of its entries is checked here, not their names.
    if (it == body.end()) {
      lists = {"waypoints", "routes", "track"};
    } else if (it->is_array()) {
      for (const Json& l : *it) {
        if (!l.is_string()) return Error(res, 400, "lists", "The lists are names: waypoints, routes, track.");
        lists.push_back(l.get<std::string>());
      }
    } else {
      return Error(res, 400, "lists", "The lists are names: waypoints, routes, track.");
    }
    // Only a JSON true allows overwriting; the string "true" or the number 1 counts as no.
    const bool overwrite = body.contains("overwrite") && body["overwrite"].is_boolean() && body["overwrite"].get<bool>();
    ReplyStart(res, ui.jobs.Backup(lists, name, overwrite));
  });

  PostJson(server, "/api/restore", [&ui](const httplib::Request&, httplib::Response& res, const Json& body) {
    std::string name;
    if (!FileField(body, res, {".wpt"}, name)) return;
    // Stays empty when "items" is missing or null, and Restore then gets no choice at all. That
    // differs from a choice with nothing in it, which is refused below.
    std::optional<RestoreChoice> choice;
    const auto items = body.find("items");
    if (items != body.end() && !items->is_null()) {
      if (!items->is_object()) return Error(res, 400, "items", "The items must be waypoints, routes and track.");
      RestoreChoice c;
      // A list that is missing or null adds nothing to the choice; a value of any other wrong type
      // is an error. Routes and track follow the same rule.
      if (const auto w = items->find("waypoints"); w != items->end() && !w->is_null()) {
        if (!w->is_array()) return Error(res, 400, "items", "The waypoints must be a list of names.");
        for (const Json& n : *w) {
          if (!n.is_string()) return Error(res, 400, "items", "The waypoints must be a list of names.");
          c.waypoints.push_back(n.get<std::string>());
        }
      }
      if (const auto r = items->find("routes"); r != items->end() && !r->is_null()) {
        if (!r->is_array()) return Error(res, 400, "items", "The routes must be a list of numbers.");
        for (const Json& n : *r) {
          if (!n.is_number_integer()) return Error(res, 400, "items", "The routes must be a list of numbers.");
          c.routes.push_back(n.get<int>());
        }
      }
      if (const auto t = items->find("track"); t != items->end() && !t->is_null()) {
        if (!t->is_boolean()) return Error(res, 400, "items", "The track is chosen or not.");
        c.track = t->get<bool>();
      }
      // An "items" object that names nothing, such as {}, must not reach Restore, where it would
      // be passed as a choice of no items.
      if (c.waypoints.empty() && c.routes.empty() && !c.track)
        return Error(res, 400, "items", "Choose at least one item to restore.");
      choice = c;
    }
    // As with overwrite above, anything but a JSON true means no check.
    const bool check = body.contains("check") && body["check"].is_boolean() && body["check"].get<bool>();
    ReplyStart(res, ui.jobs.Restore(name, choice, check));
  });

  PostJson(server, "/api/export",
           [&ui](const httplib::Request&, httplib::Response& res, const Json& body) { Export(ui, res, body); });

  // Registered in both forms like the PostJson routes, but without the wrapper: the body is a GPX
  // file, not JSON, and may be far larger than kBodyCap. The name and unit come as query
  // parameters.
  server.Post("/api/import", [&ui](const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) { Import(ui, req, res, &reader); });
  server.Post("/api/import",
              [&ui](const httplib::Request& req, httplib::Response& res) { Import(ui, req, res, nullptr); });

  server.Get("/api/download",
             [&ui](const httplib::Request& req, httplib::Response& res) { Download(ui, req, res); });

  server.Get("/api/library", [&ui](const httplib::Request&, httplib::Response& res) {
    std::vector<LibraryEntry> entries;
    std::string why;
    if (!ui.library.List(entries, why)) return Error(res, 500, "library", why);
    OrderedJson backups = OrderedJson::array();
    for (const LibraryEntry& e : entries) {
      // The stored mtime is divided by 1e9 and sent as a fraction: 2500000000 becomes 2.5. Entries
      // that are not readable are listed too, marked by "readable".
      backups.push_back({{"file", e.file},
                         {"unit", e.summary.unit},
                         {"typeId", e.summary.typeId},
                         {"date", e.summary.created},
                         {"size", e.size},
                         {"mtime", static_cast<double>(e.mtime) / 1e9},
                         {"waypoints", e.summary.waypoints},
                         {"routes", e.summary.routes},
                         {"trackPoints", e.summary.trackPoints},
                         {"readable", e.readable}});
    }
    Reply(res, OrderedJson{{"folder", ui.library.Folder()}, {"backups", backups}});
  });

  server.Get("/api/backup", [&ui](const httplib::Request& req, httplib::Response& res) {
    std::string name, why;
    if (!FileParam(req, res, {".wpt"}, name)) return;
    // Holding the shared pointer keeps the data alive until the answer is built, whatever the
    // library does with its own copy of the pointer.
    const std::shared_ptr<const BackupData> data = ui.library.Open(name, why);
    if (!data) return Error(res, 404, "missing", why);
    Reply(res, BackupJson(*data));
  });

  server.Get("/api/track", [&ui](const httplib::Request& req, httplib::Response& res) {
    std::string name, why;
    if (!FileParam(req, res, {".wpt"}, name)) return;
    int width = 0, height = 0;
    // The size of the view and the box are checked before the backup is opened, so a bad request
    // costs no reading of the file.
    if (!ParsePixels(Param(req, "width"), width) || !ParsePixels(Param(req, "height"), height))
      return Error(res, 400, "view", "width and height are the view's size in pixels (1 to 20000).");
    GeoBox view;
    const bool boxGiven = req.has_param("bbox");
    if (boxGiven && !ParseBox(Param(req, "bbox"), view))
      return Error(res, 400, "view", "bbox is minLat,minLon,maxLat,maxLon.");
    const std::shared_ptr<const BackupData> data = ui.library.Open(name, why);
    if (!data) return Error(res, 404, "missing", why);
    // Without a bbox the view is the whole track, which can be known only after the backup is
    // open.
    if (!boxGiven) view = BoxOf(data->track);
    OrderedJson points = OrderedJson::array();
    // ThinForView gives indices into the track, not points, so data must stay unchanged while they
    // are used. "total" below is the full count, from which the page can tell how much was left
    // out.
    for (std::size_t i : ThinForView(data->track, view, width, height))
      points.push_back(OrderedJson::array({data->track[i].lat, data->track[i].lon}));
    Reply(res, OrderedJson{{"total", data->track.size()}, {"points", points}});
  });

  // The pattern lets only digits through, so an id of any other form never reaches the jobs.
  server.Get(R"(/api/jobs/(\d+))", [&ui](const httplib::Request& req, httplib::Response& res) {
    const std::optional<OrderedJson> job = ui.jobs.Get(req.matches[1]);
    if (!job) return Error(res, 404, "missing", "There is no such job.");
    Reply(res, *job);
  });
  PostJson(server, R"(/api/jobs/(\d+)/cancel)", [&ui](const httplib::Request& req, httplib::Response& res, const Json&) {
    if (!ui.jobs.Cancel(req.matches[1])) return Error(res, 404, "missing", "There is no such job.");
    Reply(res, OrderedJson{{"ok", true}});
  });

  PostJson(server, "/api/quit", [&ui](const httplib::Request&, httplib::Response& res, const Json&) {
    // The reply is filled in first, but httplib sends it only after this handler has returned.
    // RequestQuit must therefore come back for the page to get its answer.
    Reply(res, OrderedJson{{"ok", true}});
    ui.RequestQuit();
  });
}

}  // namespace trelkin
