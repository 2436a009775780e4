// Who may talk to the server: the checks every request passes.
//
// How this works: the server listens on the loopback addresses only, but a
// web page of any site, opened in the same browser, can still send requests
// there, and another user of the machine can connect too. So:
//  - the Host header must be the loopback address and port the server
//    listens on (127.0.0.1, [::1] or localhost), so that a foreign name
//    which a rebinding resolver points at 127.0.0.1 gets nothing;
//  - an Origin header, where a browser sends one, must be this server's own;
//  - every request carries the secret of this start in the session cookie,
//    which the one-time address sets (HttpOnly, SameSite=Strict, so no
//    script and no other site's request carries it), and an action (POST)
//    carries it in a header as well, which a cross-site form cannot add.
// Secrets are compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace trelkin {

inline constexpr std::string_view kSessionCookie = "trelkin_session";
inline constexpr std::string_view kTokenHeader = "X-Trelkin-Token";

// "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT" (any case).
bool HostAllowed(std::string_view host, int port);
// "http://" followed by an allowed host.
bool OriginAllowed(std::string_view origin, int port);
// The value of cookie name in a Cookie header; empty when absent.
std::string CookieValue(std::string_view header, std::string_view name);
bool SameSecret(std::string_view given, std::string_view secret);
// Lower-case hexadecimal digits of bytes.
std::string HexText(std::string_view bytes);

}  // namespace trelkin
