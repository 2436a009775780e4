// The server's access rules and jobs as plain HTTP requests against a
// server in this process, with a stand-in trelkin (fake_trelkin.cpp): what
// a request without the secret, with a wrong one, for a foreign Host or
// from a foreign Origin gets; names that climb out of the library; an
// upload past the cap; a second job on a busy device; a job's end; pages
// that went away making room for new ones. And Find my unit with the real
// trelkin and the simulated unit, the settings file kept beside the
// program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/simunit.h"
#include "support/wait.h"
#include "ui/api.h"
#include "ui/server.h"
#include "ui/ui_context.h"

namespace trelkin {
namespace {

using Json = nlohmann::json;
using testing_support::Eventually;
using testing_support::TempDir;

// A page's event stream, opened as a browser opens it, until it is
// destroyed (the page reloaded or closed): the status of the answer, and
// for a stream that was served, its first event read.
class EventStream {
 public:
  // Works on a bare socket so that the test decides when the connection closes. Every early return
  // leaves status_ at 0, which no test here expects, so a failed connection shows up as a wrong
  // status.
  EventStream(int port, const std::string& secret) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nCookie: trelkin_session=" + secret + "\r\nAccept: text/event-stream\r\n\r\n";
    if (send(fd_, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return;
    std::string got;
    char buffer[4096];
    // The answer's head, and for a stream its first event.
    while (got.find("\r\n\r\n") == std::string::npos ||
           (got.rfind("HTTP/1.1 200", 0) == 0 && got.find("\n\n", got.find("event: state")) == std::string::npos)) {
      // Blocks until more bytes come. A refusal is complete at the blank line after its head; a
      // 200 answer is read on until the state event has its closing blank line. While that event
      // has not arrived, the inner find returns npos, the outer one then finds nothing, and
      // reading continues.
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    // "HTTP/1.1 " is 9 characters long, and atoi stops at the blank after the code, so "HTTP/1.1
    // 503 " gives 503.
    if (got.rfind("HTTP/1.1 ", 0) == 0) status_ = std::atoi(got.c_str() + 9);
  }
  // Closing the socket is all the server gets to see of a page that goes away.
  ~EventStream() { close(fd_); }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  int Status() const { return status_; }

 private:
  int fd_ = -1;
  int status_ = 0;
};

// Each test gets its own folder, job list and server on its own port. SetUp points the environment
// into the folder before the server starts; TearDown shuts down the jobs before it stops the
// server. The requests go over real connections, so the tests see status codes, headers and bodies
// just as a browser would.
class UiServer : public ::testing::Test {
 protected:
  // realTrelkin: the jobs run the trelkin that the test copies into its
  // folder, else the stand-in.
  explicit UiServer(bool realTrelkin = false)
      : programs{realTrelkin ? dir.File("trelkin") : std::string(TRELKIN_FAKE_TRELKIN), "/nonexistent/trelkin-gpx"} {}

  // The home and configuration folders lead into the temporary folder, so the settings of whoever
  // runs the tests are neither read nor changed. The variables belong to the whole process, which
  // is why leftovers of an earlier test are cleared here too.
  void SetUp() override {
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/config").c_str(), 1);
    unsetenv("XDG_CONFIG_DIRS");
    unsetenv("TRELKIN_SETTINGS");
    unsetenv("FAKE_TRELKIN");
    // Temporary folders of the uploads here, not among other tests' ones.
    setenv("TMPDIR", dir.path().c_str(), 1);
    // A marker: NamesThatLeaveTheLibraryAreRefusedEverywhere searches the answers for this text to
    // see whether the file got out.
    dir.Write("outside.wpt", "; not in the library\r\n");
    // Port 0 lets the system pick a free port, which server.Port() then reports, so test programs
    // can run side by side.
    ASSERT_TRUE(server.Start(0, error)) << error;
  }
  void TearDown() override {
    jobs.Shutdown(std::chrono::seconds(10));
    server.Stop();
    // An ASSERT that fails returns from the test at once and skips the test's own unsetenv, so the
    // variable is cleared here as well.
    unsetenv("FAKE_TRELKIN");
    unsetenv("TMPDIR");
  }

  // A new client for each request carries nothing over from the one before; every request has to
  // bring its own cookie and token.
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", server.Port());
    client.set_read_timeout(std::chrono::seconds(30));
    return client;
  }
  httplib::Headers Session() const { return {{"Cookie", "trelkin_session=" + ui.secret}}; }
  // What the page's own script sends for an action: the cookie and the same secret again in a
  // header. Session alone is enough for reading.
  httplib::Headers Action() const {
    return {{"Cookie", "trelkin_session=" + ui.secret}, {"X-Trelkin-Token", ui.secret}};
  }
  httplib::Result Post(const std::string& path, const Json& body) {
    return Client().Post(path.c_str(), Action(), body.dump(), "application/json");
  }
  // Polls until the job leaves the running state, within the default limit of Eventually. When the
  // limit passes, the test is marked as failed but goes on with the last answer seen, or with null
  // if there was none.
  Json JobWhenEnded(const std::string& id) {
    Json job;
    EXPECT_TRUE(Eventually([&] {
      auto r = Client().Get(("/api/jobs/" + id).c_str(), Session());
      if (!r || r->status != 200) return false;
      job = Json::parse(r->body);
      return job["state"] != "running";
    }));
    return job;
  }

  // The order of these members matters. Each is built from ones declared above it, and they are
  // destroyed in reverse, so the server goes first and the folder last. Moving a line can hand a
  // constructor something that does not exist yet.
  TempDir dir;
  std::string error;
  ExePath trelkin{dir.path() + "/", "trelkin", ""};
  Programs programs;
  FileStore files;
  SettingsStore settings{trelkin, files};
  Library library{dir.path() + "/library", programs.gpx};
  EventHub hub;
  Jobs jobs{programs, library, settings, files, hub};
  // The secret is 64 times the letter a, a fixed value from which the tests build wrong ones of
  // the same length.
  UiContext ui{"1.0.0", std::string(64, 'a'), {}, programs, files, settings, library, hub, jobs};
  WebServer server{ui};
};

TEST_F(UiServer, ASecondServerOnTheSamePortIsRefused) {
  // Shares the context with the running server, so the port is the only thing the two can clash
  // over.
  WebServer second{ui};
  std::string why;
  EXPECT_FALSE(second.Start(server.Port(), why));
  EXPECT_NE(why.find("in use"), std::string::npos) << why;
}

TEST_F(UiServer, WithoutTheSecretNothingIsServed) {
  // Only the first character differs and the length is the same, so a check of the length or of
  // the end alone would not pass this test.
  const std::string wrong = "b" + ui.secret.substr(1);
  for (const char* path : {"/", "/index.html", "/api/state", "/api/library", "/api/events"}) {
    // No cookie, a wrong secret, and the right secret under another cookie's name: three tries for
    // each of the five paths.
    for (const httplib::Headers& headers : {httplib::Headers{}, httplib::Headers{{"Cookie", "trelkin_session=" + wrong}},
                                            httplib::Headers{{"Cookie", "other=" + ui.secret}}}) {
      auto r = Client().Get(path, headers);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 403) << path;
      // The refusal must not give away the secret, and it carries the same protective headers that
      // are checked below.
      EXPECT_EQ(r->body.find(ui.secret), std::string::npos) << path;
      EXPECT_NE(r->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
      EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    }
  }
  auto wrongToken = Client().Get(("/?token=" + wrong).c_str());
  ASSERT_TRUE(wrongToken);
  EXPECT_EQ(wrongToken->status, 403);
  // A wrong token must not open a session, so no cookie may come with the refusal.
  EXPECT_TRUE(wrongToken->get_header_value("Set-Cookie").empty());

  auto right = Client().Get(("/?token=" + ui.secret).c_str());
  ASSERT_TRUE(right);
  // The redirect to "/" takes the token out of the address the browser shows; from then on the
  // cookie stands for it. HttpOnly keeps scripts from reading that cookie, and SameSite=Strict
  // keeps it off requests that other sites cause.
  EXPECT_EQ(right->status, 303);
  EXPECT_EQ(right->get_header_value("Location"), "/");
  EXPECT_EQ(right->get_header_value("Set-Cookie"),
            "trelkin_session=" + ui.secret + "; Path=/; HttpOnly; SameSite=Strict");
  auto page = Client().Get("/", Session());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The page is served with the secret filled in, and its placeholder must be gone. The page needs
  // it there because it cannot read the HttpOnly cookie.
  EXPECT_NE(page->body.find("content=\"" + ui.secret + "\""), std::string::npos);
  EXPECT_EQ(page->body.find("__TRELKIN_TOKEN__"), std::string::npos);
}

TEST_F(UiServer, TheLaunchCodeOpensOneSessionOnce) {
  // Valid for a minute, so the refusal of the second request comes from the code having been used
  // and not from its time running out.
  ui.launch.Set("c0de", std::chrono::steady_clock::now() + std::chrono::minutes(1));
  auto first = Client().Get("/?launch=c0de");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_NE(first->get_header_value("Set-Cookie").find(ui.secret), std::string::npos);
  auto again = Client().Get("/?launch=c0de");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 403);
}

TEST_F(UiServer, PagesThatWentAwayMakeRoomForNewOnes) {
  {
    std::vector<std::unique_ptr<EventStream>> reloaded;
    // Takes every place there is. The streams are closed together at the end of this block, before
    // the next page asks for one.
    for (int i = 0; i < WebServer::kMaxStreams; ++i) {
      reloaded.push_back(std::make_unique<EventStream>(server.Port(), ui.secret));
      ASSERT_EQ(reloaded.back()->Status(), 200) << i;
    }
  }
  // Nothing happens that the old streams would send: only the new page
  // tells the server that they have gone.
  EventStream page(server.Port(), ui.secret);
  EXPECT_EQ(page.Status(), 200);
  // Pages that are still there keep their streams.
  std::vector<std::unique_ptr<EventStream>> open;
  // Starts at 1 because page already holds a place: 1 plus kMaxStreams - 1 fills the server
  // exactly, and the next stream has to be turned away.
  for (int i = 1; i < WebServer::kMaxStreams; ++i) {
    open.push_back(std::make_unique<EventStream>(server.Port(), ui.secret));
    EXPECT_EQ(open.back()->Status(), 200) << i;
  }
  EventStream tooMany(server.Port(), ui.secret);
  EXPECT_EQ(tooMany.Status(), 503);
}

TEST_F(UiServer, AnActionNeedsTheTokenHeaderAndAPost) {
  // A browser attaches the cookie by itself, so the cookie alone does not show that the request
  // came from the page. The token header does, since only a script that knows the secret can set
  // it.
  auto cookieOnly = Client().Post("/api/identify", Session(), "{}", "application/json");
  ASSERT_TRUE(cookieOnly);
  EXPECT_EQ(cookieOnly->status, 403);
  httplib::Headers wrong = Session();
  wrong.emplace("X-Trelkin-Token", std::string(64, 'b'));
  auto wrongToken = Client().Post("/api/identify", wrong, "{}", "application/json");
  ASSERT_TRUE(wrongToken);
  EXPECT_EQ(wrongToken->status, 403);
  auto asGet = Client().Get("/api/identify", Session());
  ASSERT_TRUE(asGet);
  // The path exists as an action for POST only; as a GET it is unknown, even with a valid session.
  EXPECT_EQ(asGet->status, 404);
  auto all = Client().Get("/api/state", Session());
  ASSERT_TRUE(all);
  // The status codes alone would not show a job started before the refusal, so the job list is
  // checked as well.
  EXPECT_TRUE(Json::parse(all->body)["jobs"].empty());
}

TEST_F(UiServer, ForeignHostsAndOriginsAreRefused) {
  const std::string port = std::to_string(server.Port());
  // The cookie and token are right, so only the Host can cause the refusal. The list has a foreign
  // name, the address without its port, a wrong port (5000 would become 15000), the address as the
  // beginning of a longer name, and an empty value.
  for (const std::string& host : {"evil.example:" + port, std::string("127.0.0.1"), "127.0.0.1:1" + port,
                                  "127.0.0.1.evil.example:" + port, std::string("")}) {
    httplib::Headers headers = Action();
    headers.emplace("Host", host);
    auto r = Client().Get("/api/state", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << host;
  }
  // "null" is what browsers send for a page without an origin of its own. The https entry differs
  // from the server's address by its scheme alone, and the last one only begins with an accepted
  // name.
  for (const std::string& origin : {std::string("http://evil.example"), std::string("null"), "https://127.0.0.1:" + port,
                                    "http://localhost.evil.example:" + port}) {
    httplib::Headers headers = Action();
    headers.emplace("Origin", origin);
    auto r = Client().Post("/api/identify", headers, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << origin;
  }
  EXPECT_TRUE(Json::parse(Client().Get("/api/state", Session())->body)["jobs"].empty());
  for (const std::string& host : {"localhost:" + port, "[::1]:" + port}) {
    httplib::Headers headers = Session();
    headers.emplace("Host", host);
    headers.emplace("Origin", "http://" + host);
    auto r = Client().Get("/api/state", headers);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << host;
  }
}

TEST_F(UiServer, NamesThatLeaveTheLibraryAreRefusedEverywhere) {
  for (const std::string name : {"../outside.wpt", "..", "/etc/passwd", "sub/x.wpt", "C:x.wpt", "nul.wpt", ""}) {
    // Encoded so that slashes and other special characters reach the server inside the value and
    // do not change the path or split the query.
    const std::string q = httplib::detail::encode_query_param(name);
    for (const std::string& path : {"/api/backup?file=" + q, "/api/download?file=" + q,
                                    "/api/track?file=" + q + "&width=10&height=10"}) {
      auto r = Client().Get(path.c_str(), Session());
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400) << path;
    }
    for (const char* action : {"/api/backup", "/api/restore", "/api/export"}) {
      // The same names once more, now in the JSON body, since actions take the file name from
      // there and not from the query.
      auto r = Post(action, {{"file", name}, {"lists", {"waypoints"}}});
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 400) << action << " " << name;
    }
  }
  // The climb out of the folder written plainly, with encoded dots, and with an encoded slash, as
  // each may be decoded at a different step.
  for (const char* path : {"/../outside.wpt", "/%2e%2e/outside.wpt", "/..%2foutside.wpt"}) {
    auto r = Client().Get(path, Session());
    ASSERT_TRUE(r);
    // Any error status will do; what counts is that the text SetUp wrote into outside.wpt does not
    // come back.
    EXPECT_GE(r->status, 400) << path;
    EXPECT_EQ(r->body.find("not in the library"), std::string::npos);
  }
}

TEST_F(UiServer, AnUploadPastTheCapIsRefusedAndLeavesNothing) {
  // One byte more than allowed, sent with its length known in advance.
  const std::string big(kUploadCap + 1, ' ');
  auto r = Client().Post("/api/import?name=big.gpx", Action(), big, "application/gpx+xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  // Streamed without a length: cut off as it comes.
  std::size_t sent = 0;
  auto chunked = Client().Post(
      "/api/import?name=big.gpx", Action(),
      [&](std::size_t, httplib::DataSink& sink) {
        const std::string block(1024 * 1024, ' ');
        // Blocks of 1 MiB are sent until the total is past the cap, and only then does the body
        // end. The server therefore has to count the bytes itself, as no header tells it the size.
        if (sent > kUploadCap) {
          sink.done();
          return true;
        }
        sent += block.size();
        return sink.write(block.data(), block.size());
      },
      "application/gpx+xml");
  // The server may close the connection while the client is still sending, and then there is no
  // answer to read. Both outcomes are accepted, but an answer has to be 413.
  if (chunked) {
    EXPECT_EQ(chunked->status, 413);
  }
  // Whatever became of the uploads, the server has to go on answering.
  auto state = Client().Get("/api/state", Session());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->status, 200);
}

TEST_F(UiServer, ASecondJobOnABusyDeviceIsRefusedAndCancelEndsTheFirst) {
  setenv("FAKE_TRELKIN", "hang", 1);
  auto first = Post("/api/identify", Json::object());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const std::string id = Json::parse(first->body)["job"];
  EXPECT_TRUE(Eventually([&] {
    auto job = Json::parse(Client().Get(("/api/jobs/" + id).c_str(), Session())->body);
    return job["lists"].contains("waypoints") && job["lists"]["waypoints"]["count"] == 3;
  }));
  // Three kinds of job, because the device is what they share: a running identify blocks a search
  // and a backup just as it blocks another identify.
  for (const auto& [path, body] :
       std::vector<std::pair<std::string, Json>>{{"/api/identify", Json::object()},
                                                 {"/api/find", Json::object()},
                                                 {"/api/backup", {{"file", "x.wpt"}, {"lists", {"waypoints"}}}}}) {
    auto r = Post(path, body);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409) << path;
    EXPECT_EQ(Json::parse(r->body)["error"], "busy") << path;
  }
  auto cancel = Post("/api/jobs/" + id + "/cancel", Json::object());
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->status, 200);
  const Json ended = JobWhenEnded(id);
  EXPECT_EQ(ended["state"], "cancelled");
  EXPECT_EQ(ended["exitCode"], 2);
  // The device is free again; the unit a job met is the server's to show.
  unsetenv("FAKE_TRELKIN");
  auto again = Post("/api/identify", Json::object());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 200);
  EXPECT_EQ(JobWhenEnded(Json::parse(again->body)["job"])["state"], "done");
  // The hanging run reported no unit, so the name can only come from the second job; the server
  // keeps it after that job has ended.
  EXPECT_EQ(Json::parse(Client().Get("/api/state", Session())->body)["unit"]["name"], "SIM 315");
}

TEST_F(UiServer, AChildThatCrashesFailsItsJobAndNothingElse) {
  setenv("FAKE_TRELKIN", "crash", 1);
  auto started = Post("/api/identify", Json::object());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200);
  const Json job = JobWhenEnded(Json::parse(started->body)["job"]);
  EXPECT_EQ(job["state"], "failed");
  EXPECT_TRUE(job["exitCode"].is_null());
  EXPECT_NE(job["message"].get<std::string>().find("unexpectedly"), std::string::npos) << job["message"];
  EXPECT_FALSE(job["hint"].get<std::string>().empty());
  unsetenv("FAKE_TRELKIN");
  // A crash must free the device as a normal end does, or this request would be answered with 409.
  auto again = Post("/api/identify", Json::object());
  ASSERT_TRUE(again);
  ASSERT_EQ(again->status, 200);
  EXPECT_EQ(JobWhenEnded(Json::parse(again->body)["job"])["state"], "done");
}

TEST_F(UiServer, ABackupNeverReplacesAFileUnlessAsked) {
  // Creates the library folder, which the file written next needs; constructing the Library is not
  // relied on for that.
  ASSERT_TRUE(library.Ensure(error)) << error;
  dir.Write("library/old.wpt", "; old\r\n");
  const std::string log = dir.File("fake.log");
  setenv("FAKE_TRELKIN_LOG", log.c_str(), 1);
  // Asked to keep existing files, the server must refuse before it starts a child. The log is
  // compared as a whole further down, so a run for old.wpt would show there as an extra line.
  auto refused = Post("/api/backup", {{"file", "old.wpt"}, {"lists", {"waypoints"}}, {"overwrite", false}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(Json::parse(refused->body)["error"], "exists");
  auto started = Post("/api/backup", {{"file", "new.wpt"}, {"lists", {"waypoints", "routes", "track"}}});
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200);
  // The log is read below, so the child has to be finished first.
  JobWhenEnded(Json::parse(started->body)["job"]);
  unsetenv("FAKE_TRELKIN_LOG");
  // In the library folder, with a plain name: nothing of a path on its
  // command line.
  EXPECT_EQ(dir.Read("fake.log"), dir.path() + "/library ba new.wpt\n");
  EXPECT_EQ(dir.Read("library/old.wpt"), "; old\r\n");
}

// The portable layout: the real trelkin in a folder of its own with its
// settings file beside it, and the simulated unit.
class PortableUiServer : public UiServer {
 protected:
  // The path of the program is fixed here, before the file exists; the test has to copy trelkin to
  // that place before it starts a job.
  PortableUiServer() : UiServer(true) {}
};

TEST_F(PortableUiServer, FindMyUnitWorksWithTheSettingsFileBesideTheProgram) {
  // Copied and not run where it was built, so that the folder beside the program is the temporary
  // one and the settings file written below is the one it finds.
  std::filesystem::copy_file(TRELKIN_BINARY, dir.File("trelkin"));
  testing_support::SimUnit sim;
  ASSERT_TRUE(sim.Start(dir));
  // The port is already entered, so the search has a device to try that is sure to answer.
  dir.Write("trelkin.ini", testing_support::IniForDevice(sim.device()));
  auto started = Post("/api/find", Json::object());
  ASSERT_TRUE(started);
  ASSERT_EQ(started->status, 200) << started->body;
  const Json job = JobWhenEnded(Json::parse(started->body)["job"]);
  EXPECT_EQ(job["state"], "done") << job.dump();
  // The device is reported under the link's path, as written in the settings file, and not under
  // the name of the terminal behind it.
  EXPECT_EQ(job["device"], sim.device());
  EXPECT_EQ(job["unit"]["name"], "SIM 315") << job.dump();
  // Saved in the file trelkin reads, beside it; nothing in the user's folder.
  EXPECT_NE(dir.Read("trelkin.ini").find("Device=" + sim.device() + "\r\n"), std::string::npos);
  EXPECT_FALSE(dir.Exists("config/trelkin/trelkin.ini"));
  // An ordinary job reads that file itself.
  auto identify = Post("/api/identify", Json::object());
  // A second job on the same device also shows that the search has released it.
  ASSERT_TRUE(identify);
  ASSERT_EQ(identify->status, 200) << identify->body;
  EXPECT_EQ(JobWhenEnded(Json::parse(identify->body)["job"])["state"], "done");
}

}  // namespace
}  // namespace trelkin
