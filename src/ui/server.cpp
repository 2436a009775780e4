/*
 * Serves the page, its API and the event stream on the loopback addresses with cpp-httplib. Both
 * listeners share one Impl and so one UiContext, one port number and one count of streams. A
 * request goes through Check, then to an API route, the event stream or the catch-all for page
 * files; an error answer without a body gets one from the error handler. Start binds and launches
 * the threads. Stop ends the hub before the listeners, because open streams hold worker threads
 * that must finish first.
 */
#include "ui/server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/listen_socket.h"
#include "ui/access.h"
#include "ui/api.h"
#include "ui/ui_context.h"
#include "ui/web_assets.h"

namespace trelkin {

namespace {

constexpr const char* kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";
constexpr std::string_view kTokenMark = "__TRELKIN_TOKEN__";
// The size of each listener's pool. An open event stream keeps one worker busy, so this must stay
// above kMaxStreams: with 8 streams open, 8 workers are left for other connections.
constexpr std::size_t kThreads = 16;
// How long a new event stream waits for a slot that a page which went away
// held.
constexpr auto kStreamWait = std::chrono::seconds(2);

const char* kRefusalPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Trelkin</title></head>\n"
    "<body><h1>Trelkin</h1><p>This page needs the address that trelkin-ui printed when it started "
    "(http://127.0.0.1:PORT/?token=...). Open that address to use Trelkin.</p></body></html>\n";

bool IsApi(const std::string& path) { return path.rfind("/api/", 0) == 0; }

// Gives the page's scripts JSON they can parse and a person a readable page. Filling the body also
// makes the error handler leave the answer as it is.
void Refuse(const httplib::Request& req, httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  if (IsApi(req.path)) {
    const nlohmann::ordered_json body{{"error", "forbidden"}, {"message", message}};
    res.set_content(body.dump(), "application/json; charset=utf-8");
  } else {
    res.set_content(kRefusalPage, "text/html; charset=utf-8");
  }
}

// Dumped without indentation, the JSON stays on one line, as a single data: field needs; the blank
// line ends the event. Invalid UTF-8 is replaced, where the default handler would throw.
std::string SseEvent(const char* name, const nlohmann::ordered_json& data) {
  return std::string("event: ") + name + "\ndata: " +
         data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
}

}  // namespace

struct WebServer::Impl {
  explicit Impl(UiContext& context) : ui(context) {}

  UiContext& ui;
  int port = 0;
  std::vector<std::unique_ptr<httplib::Server>> servers;
  std::vector<std::thread> threads;
  std::mutex streamsMutex;
  std::condition_variable streamFreed;
  int streams = 0;

  // A slot for a new event stream. When every slot is taken, some may be
  // held for pages that went away, which a stream notices only when it
  // next writes (an idle one every half minute): the streams are asked to
  // look now, and the new one waits a moment for a slot to free.
  bool TakeStream() {
    std::unique_lock<std::mutex> lock(streamsMutex);
    if (streams >= kMaxStreams) {
      // Released during the probe so that a stream that ends can take the mutex in ReleaseStream.
      lock.unlock();
      ui.hub.Probe();
      lock.lock();
      // The count is tested again under the lock, since another waiter may have taken the freed
      // slot first.
      streamFreed.wait_for(lock, kStreamWait, [this] { return streams < kMaxStreams; });
      if (streams >= kMaxStreams) return false;
    }
    ++streams;
    return true;
  }

  void ReleaseStream() {
    {
      std::lock_guard<std::mutex> lock(streamsMutex);
      --streams;
    }
    streamFreed.notify_all();
  }

  // Handled ends the request with the answer set here; Unhandled lets the routes run. The address
  // with token or launch must be dealt with before the cookie test, because a browser that comes
  // with it has no cookie yet.
  httplib::Server::HandlerResponse Check(const httplib::Request& req, httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    if (!HostAllowed(req.get_header_value("Host"), port)) {
      Refuse(req, res, 403, "This server answers only requests for its own loopback address.");
      return R::Handled;
    }
    // A missing Origin passes, as browsers send none when an address is simply opened; the cookie
    // then decides.
    if (req.has_header("Origin") && !OriginAllowed(req.get_header_value("Origin"), port)) {
      Refuse(req, res, 403, "Requests from other sites are refused.");
      return R::Handled;
    }
    const bool index = req.path == "/" || req.path == "/index.html";
    if (req.method == "GET" && index && (req.has_param("token") || req.has_param("launch"))) {
      // When both parameters are present, the token alone is judged and the launch code is not
      // tried.
      const bool valid = req.has_param("token") ? SameSecret(req.get_param_value("token"), ui.secret)
                                                : ui.launch.Use(req.get_param_value("launch"));
      if (!valid) {
        Refuse(req, res, 403, "The address is not this start's.");
        return R::Handled;
      }
      // 303 sends the browser on to / with a GET, now carrying the cookie.
      res.status = 303;
      res.set_header("Location", "/");
      res.set_header("Set-Cookie",
                     std::string(kSessionCookie) + "=" + ui.secret + "; Path=/; HttpOnly; SameSite=Strict");
      return R::Handled;
    }
    if (!SameSecret(CookieValue(req.get_header_value("Cookie"), kSessionCookie), ui.secret)) {
      Refuse(req, res, 403, "Open the address that trelkin-ui printed when it started.");
      return R::Handled;
    }
    // GET and HEAD pass with the cookie alone, so a route that changes something must use another
    // method to come under this check.
    if (req.method != "GET" && req.method != "HEAD" &&
        !SameSecret(req.get_header_value(std::string(kTokenHeader).c_str()), ui.secret)) {
      Refuse(req, res, 403, "The action lacks this page's token.");
      return R::Handled;
    }
    return R::Unhandled;
  }

  void Events(httplib::Response& res) {
    if (!TakeStream()) {
      res.status = 503;
      res.set_content(R"({"error":"streams","message":"Too many pages are open."})", "application/json");
      return;
    }
    struct Stream {
      bool first = true;
      EventHub::Seen seen;
      std::chrono::steady_clock::time_point sent{};
    };
    // Shared, because the library keeps the provider as a copyable function and its copies must
    // work on the same state.
    auto stream = std::make_shared<Stream>();
    // The provider is called repeatedly after Events has returned, one batch per call. Returning
    // false drops the connection, while sink.done() ends the stream in order. The last callback
    // gives the slot back when the response is over, so nothing else here may release it.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, stream](std::size_t, httplib::DataSink& sink) {
          std::string out;
          if (stream->first) {
            stream->first = false;
            // The hub's position is taken before the snapshot is built. A change in between may
            // then be sent twice, but with the order reversed it could be missed.
            stream->seen = ui.hub.Now();
            out = "retry: 2000\n\n" + SseEvent("state", StateJson(ui, false));
            for (const auto& job : ui.jobs.All()) out += SseEvent("job", job);
          } else {
            std::vector<std::string> jobs;
            bool state = false;
            // Kept from before the wait, which updates seen; a difference afterwards means that a
            // probe came in.
            const uint64_t probe = stream->seen.probe;
            const EventHub::Wake wake =
                ui.hub.WaitForChange(stream->seen, stream->sent + EventHub::kMinInterval, jobs, state);
            if (wake == EventHub::Wake::Stopped) {
              sink.done();
              return true;
            }
            // Asked whether the page is still there: a closed connection
            // ends the stream and frees its slot.
            if (stream->seen.probe != probe && !sink.is_writable()) return false;
            if (wake == EventHub::Wake::Quiet) out = ": still here\n\n";
            if (state) out += SseEvent("state", StateJson(ui, false));
            // The wake brings ids, and each job's state is read at this moment; an id that Get
            // does not know is skipped.
            for (const std::string& id : jobs)
              if (const auto job = ui.jobs.Get(id)) out += SseEvent("job", *job);
          }
          stream->sent = std::chrono::steady_clock::now();
          // A chunk of length zero would mark the end of the body, so an empty batch is not
          // written but still reports success, and the library calls again.
          return out.empty() || sink.write(out.data(), out.size());
        },
        [this](bool) { ReleaseStream(); });
  }

  // Must run before the bind, since the socket options are applied when the socket is made. The
  // handlers capture this, so the Impl has to outlive the listeners' threads.
  void Configure(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_default_headers({{"Content-Security-Policy", kPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cache-Control", "no-store"}});
    server.set_payload_max_length(kUploadCap);
    // A second trelkin-ui asked for the same port is told that it is in
    // use, instead of sharing it.
    server.set_socket_options([](socket_t socket) { SetExclusiveListenOptions(static_cast<std::uintptr_t>(socket)); });
    // A kept-alive connection occupies a worker even while idle, so it is closed after 20 requests
    // or 2 seconds of silence.
    server.set_keep_alive_max_count(20);
    server.set_keep_alive_timeout(2);
    // The listener blocks between connections instead of looking again
    // every few milliseconds.
    server.set_idle_interval(std::chrono::hours(1));
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return Check(req, res); });
    server.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) -> httplib::Server::HandlerResponse {
      // A body that is already there came from Refuse or a route and is kept.
      if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
      const std::string message = res.status == 413 ? "The request is too large (at most 64 MiB)."
                                  : res.status == 404 ? "There is nothing at this address."
                                                      : "The request could not be served.";
      const char* code = res.status == 413 ? "too-large" : res.status == 404 ? "not-found" : "bad-request";
      if (IsApi(req.path) || res.status == 413) {
        res.set_content(nlohmann::ordered_json{{"error", code}, {"message", message}}.dump(),
                        "application/json; charset=utf-8");
      } else {
        res.set_content(message + "\n", "text/plain; charset=utf-8");
      }
      return httplib::Server::HandlerResponse::Handled;
    }));
    // The exception's own text is not passed on; the page gets a fixed message.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
      res.status = 500;
      res.set_content(R"({"error":"internal","message":"The server could not answer this request."})",
                      "application/json; charset=utf-8");
    });
    AddApiRoutes(server, ui);
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) { Events(res); });
    // Routes are tried in the order they were added, so this catch-all must stay last. An unknown
    // /api/ path also ends here, and its bare 404 gets a JSON body from the error handler.
    server.Get("/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
      const WebFile* file = IsApi(req.path) ? nullptr : FindWebFile(req.path);
      if (file == nullptr) {
        res.status = 404;
        return;
      }
      // A copy, so that filling in the token leaves the built-in file unchanged.
      std::string bytes(file->bytes);
      if (file->path == "/index.html") {
        // The search resumes at the inserted secret, whose hex digits cannot contain the mark, so
        // the loop ends.
        for (std::size_t at = bytes.find(kTokenMark); at != std::string::npos; at = bytes.find(kTokenMark, at))
          bytes.replace(at, kTokenMark.size(), ui.secret);
      }
      res.set_content(bytes, std::string(WebFileType(file->path)).c_str());
    });
  }
};

WebServer::WebServer(UiContext& ui) : impl_(std::make_unique<Impl>(ui)) {}

// The threads must be joined before impl_ goes: destroying a joinable std::thread ends the
// program.
WebServer::~WebServer() { Stop(); }

// Each attempt works on local servers that reach impl_ only once the port is settled, so a failed
// try closes its sockets by itself and a false return leaves no thread running.
bool WebServer::Start(int port, std::string& why) {
  // A free port must be free on both addresses: a few tries.
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto v4 = std::make_unique<httplib::Server>();
    impl_->Configure(*v4);
    int bound = port;
    if (port == 0) {
      bound = v4->bind_to_any_port("127.0.0.1");
      if (bound <= 0) break;
    } else if (!v4->bind_to_port("127.0.0.1", port)) {
      why = "Cannot listen on 127.0.0.1:" + std::to_string(port) + ": the port is in use or not allowed.";
      return false;
    }
    auto v6 = std::make_unique<httplib::Server>();
    impl_->Configure(*v6);
    v6->set_address_family(AF_INET6);
    const bool six = v6->bind_to_port("::1", bound);
    // A machine without IPv6 serves on 127.0.0.1 alone; a free port that
    // is taken on [::1] is tried again.
    if (!six && port == 0 && attempt + 1 < 20) {
      httplib::Server probe;
      probe.set_address_family(AF_INET6);
      const int any = probe.bind_to_any_port("::1");
      if (any > 0) continue;
    }
    // Set before the threads start, because Check reads it without a lock.
    impl_->port = bound;
    impl_->servers.push_back(std::move(v4));
    if (six) impl_->servers.push_back(std::move(v6));
    for (auto& server : impl_->servers) {
      // The plain pointer stays valid for the thread's whole life: Stop clears servers after the
      // joins.
      httplib::Server* s = server.get();
      impl_->threads.emplace_back([s] { s->listen_after_bind(); });
    }
    // A stop before a listener runs would be lost (the library stops only a
    // running one): the start waits, a few moments at most, until each runs.
    for (auto& server : impl_->servers) {
      for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  why = "Cannot find a free port on 127.0.0.1.";
  return false;
}

int WebServer::Port() const { return impl_->port; }

// The order matters: the hub wakes the waiting streams, the listeners stop, the threads are
// joined, and the servers they used are destroyed last. A second call, as from the destructor
// after main's, finds both lists empty.
void WebServer::Stop() {
  impl_->ui.hub.Stop();
  for (auto& server : impl_->servers) server->stop();
  for (std::thread& t : impl_->threads)
    if (t.joinable()) t.join();
  impl_->threads.clear();
  impl_->servers.clear();
}

}  // namespace trelkin
