#include "storage.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "gpx/family.h"
#include "gpx/text.h"

namespace sim {

namespace {

std::string Name(const trelkin::gpx::UnitRules& rules, std::string name) {
  if (rules.upperCase)
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.size() > rules.maxName) name.resize(rules.maxName);
  return name;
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
    if (r.comments && f.size() > 8 && f[8].size() > trelkin::gpx::kMaxComment) f[8].resize(trelkin::gpx::kMaxComment);
    if (r.icons && f.size() > 9) f[9] = Icon(rules, f[9]);
  } else if (kind == Kind::Waypoint && f[0] == "GPWPL") {
    if (r.names && f.size() > 5) f[5] = Name(rules, f[5]);
  } else if (kind == Kind::Route) {
    // PMGNRTE, total, this, c, route, then name and icon pairs
    for (std::size_t i = 5; i < f.size(); i += 2) {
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
