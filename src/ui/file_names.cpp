/*
 * Checks a proposed file name against a chain of rules and swaps extensions. PlainFileName stops
 * at the first rule broken and puts its message in why, so the order of the tests decides which
 * message the user sees. The empty test must stay first, since later ones call front() and back().
 */
#include "ui/file_names.h"

#include <array>

#include "base/text.h"

namespace trelkin {

namespace {

constexpr std::size_t kMaxNameBytes = 79;

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension.
bool DeviceName(std::string_view name) {
  // The base ends at the first dot, so "nul.tar.gz" is compared as "NUL".
  const std::string base = Upper(std::string(name.substr(0, name.find('.'))));
  static const std::array<const char*, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (const char* p : plain)
    if (base == p) return true;
  // COM1 to COM9 match; COM0 fails the digit test and COM10 the length test.
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

bool EndsWith(std::string_view name, std::string_view extension) {
  // The name must be longer than the extension, so ".wpt" alone does not count as ending with
  // ".wpt".
  return name.size() > extension.size() &&
         EqualIgnoringAsciiCase(name.substr(name.size() - extension.size()), extension);
}

}  // namespace

bool PlainFileName(std::string_view name, const std::vector<std::string_view>& extensions, std::string& why) {
  if (name.empty()) {
    why = "No file name was given.";
    return false;
  }
  // The bound is in bytes: 40 letters of two bytes each make 80 and are refused.
  if (name.size() > kMaxNameBytes) {
    why = "The file name is too long (at most 79 characters).";
    return false;
  }
  for (char c : name) {
    // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
    // characters below 0x20.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\') {
      why = "The file name may not name a folder: use a plain name without / or \\.";
      return false;
    }
    if (u < 0x20 || u == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) {
      why = "The file name holds a character that file names may not hold.";
      return false;
    }
  }
  if (name.find("..") != std::string_view::npos || name.front() == '.') {
    why = "The file name may not begin with a dot or hold two dots in a row.";
    return false;
  }
  if (name.front() == '-' || name.front() == ' ') {
    why = "The file name may not begin with - or a blank.";
    return false;
  }
  if (name.back() == ' ' || name.back() == '.') {
    why = "The file name may not end with a blank or a dot.";
    return false;
  }
  if (!ValidUtf8(name)) {
    why = "The file name is not valid text.";
    return false;
  }
  if (DeviceName(name)) {
    why = "The file name is one that Windows keeps for a device.";
    return false;
  }
  // An empty list of extensions accepts any ending.
  bool extensionOk = extensions.empty();
  for (std::string_view e : extensions) extensionOk = extensionOk || EndsWith(name, e);
  if (!extensionOk) {
    std::string list;
    for (std::string_view e : extensions) list += (list.empty() ? "" : " or ") + std::string(e);
    why = "The file name must end with " + list + ".";
    return false;
  }
  return true;
}

// Only the last extension goes: "tour.2.wpt" with ".gpx" gives "tour.2.gpx", and "tour" gives
// "tour.gpx".
std::string WithExtension(std::string_view name, std::string_view extension) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot)) + std::string(extension);
}

}  // namespace trelkin
