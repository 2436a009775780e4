// The HTTP server of trelkin-ui: loopback only, every request checked.
//
// How this works: one listener on 127.0.0.1 and, where the machine has
// IPv6, one on [::1], on the same port (a free one for port 0). Before any
// route runs, every request passes the access checks (access.h): Host and
// Origin, then the session cookie, and for an action the token header; a
// request that fails gets 403 and nothing else. GET /?token=SECRET (or the
// single-use launch code the browser is opened with) sets the cookie and
// sends the browser to / without the secret in the address. Every answer
// carries a Content-Security-Policy without inline script or style, no
// framing, no sniffing and no referrer; none may be cached. The page's
// files come from the program (web_assets.h); its index carries the token
// for the page's actions. /api/events streams the jobs' progress and the
// state's changes as Server-Sent Events (event_hub.h).
#pragma once

#include <memory>
#include <string>

namespace trelkin {

struct UiContext;

class WebServer {
 public:
  explicit WebServer(UiContext& ui);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens on port (0: a free one) and serves on threads of its own.
  bool Start(int port, std::string& why);
  int Port() const;
  // Ends the event streams, stops listening and waits for the threads.
  void Stop();

  // At most this many event streams at once; a page needs one.
  static constexpr int kMaxStreams = 8;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trelkin
