#include "storage.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "gpx/family.h"
#include "gpx/text.h"

namespace sim {

namespace {

constexpr char kEsc = 0x1B;

// Bytes of the character at i: ESC and two hex digits quote one character.
std::size_t CharLength(const std::string& field, std::size_t i) {
  if (field[i] == kEsc && i + 2 < field.size() && std::isxdigit(static_cast<unsigned char>(field[i + 1])) &&
      std::isxdigit(static_cast<unsigned char>(field[i + 2])))
    return 3;
  return 1;
}

// The first n characters of a field.
std::string Cut(const std::string& field, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < field.size() && count < n; ++count) i += CharLength(field, i);
  return field.substr(0, i);
}

std::string Name(const trelkin::gpx::UnitRules& rules, std::string name) {
  for (std::size_t i = 0; rules.upperCase && i < name.size(); ++i)
    if (CharLength(name, i) == 1) name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
    else i += 2;
  return Cut(name, rules.maxName);
}

std::string Icon(const trelkin::gpx::UnitRules& rules, const std::string& icon) {
  return trelkin::gpx::IsIconCode(rules.family, icon) ? icon : "a";
}

}  // namespace

int TypeIdOf(const std::string& versionFields) { return std::atoi(versionFields.c_str()); }

std::string Stored(const StorageRules& r, Kind kind, const std::string& sentence) {
  if (!r.Any() || (kind != Kind::Waypoint && kind != Kind::Route)) return sentence;
  const trelkin::gpx::UnitRules rules = trelkin::gpx::RulesForTypeId(r.typeId);
  std::vector<std::string> f = Fields(sentence);
  if (f.empty()) return sentence;
  if (kind == Kind::Waypoint && f[0] == "PMGNWPL") {
    // PMGNWPL, lat, N, lon, E, alt, M, name, comment, icon
    if (r.names && f.size() > 7) f[7] = Name(rules, f[7]);
    if (r.comments && f.size() > 8) f[8] = Cut(f[8], trelkin::gpx::kMaxComment);
    if (r.icons && f.size() > 9) f[9] = Icon(rules, f[9]);
  } else if (kind == Kind::Waypoint && f[0] == "GPWPL") {
    if (r.names && f.size() > 5) f[5] = Name(rules, f[5]);
  } else if (kind == Kind::Route) {
    // PMGNRTE, total, this, c, route, then name and icon pairs (names
    // alone on a unit that writes routes without icons)
    const std::size_t step = rules.routeIcons ? 2 : 1;
    for (std::size_t i = 5; i < f.size(); i += step) {
      if (f[i].empty() || f[i] == "<<>>") continue;
      if (r.names) f[i] = Name(rules, f[i]);
      if (r.icons && rules.routeIcons && i + 1 < f.size()) f[i + 1] = Icon(rules, f[i + 1]);
    }
  }
  const std::string stored = Build(f);
  // Unchanged fields keep the sentence exactly, checksum digits included.
  return Fields(stored) == Fields(sentence) ? sentence : stored;
}

}  // namespace sim
