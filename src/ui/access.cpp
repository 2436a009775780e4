/*
 * Pure functions of their arguments, with no shared state. OriginAllowed strips the scheme and
 * leaves the rest to HostAllowed. CookieValue cuts one value out of a header, and SameSecret can
 * then compare it with the expected one.
 */
#include "ui/access.h"

#include "base/text.h"

namespace trelkin {

bool HostAllowed(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  // The port must be written out, and an empty name fails as well. With port 8080,
  // "localhost:8080" loses the five characters ":8080" and leaves "localhost".
  if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
  const std::string_view name = host.substr(0, host.size() - suffix.size());
  return name == "127.0.0.1" || name == "[::1]" || EqualIgnoringAsciiCase(name, "localhost");
}

bool OriginAllowed(std::string_view origin, int port) {
  constexpr std::string_view scheme = "http://";
  return origin.substr(0, scheme.size()) == scheme && HostAllowed(origin.substr(scheme.size()), port);
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t eq = pair.find('=');
    // The name must match whole and in the same case; the first match wins.
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
      std::string_view value = pair.substr(eq + 1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return std::string(value);
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return "";
}

bool SameSecret(std::string_view given, std::string_view secret) {
  // An empty secret matches nothing, not even an empty value.
  if (given.size() != secret.size() || secret.empty()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return difference == 0;
}

std::string HexText(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    // The unsigned loop variable keeps both indices within 0 to 15: byte 0xA5 gives "a5".
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace trelkin
