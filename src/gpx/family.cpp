/*
 * Answers what a type id or family permits, and translates between icon codes and names from fixed
 * tables. A code is nothing but a position in its family's table, so reading a code is arithmetic,
 * while finding one compares folded names, first with the family's own table and then with a list
 * of synonyms. The functions keep no state, and the views they return for names and codes point at
 * string literals, so they stay valid.
 */
#include "gpx/family.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace trelkin::gpx {
namespace {

// The order is the code: "filled circle" is a, "mark" at index 13 is n and "tree" at 19 is t.
// Moving an entry would change the meaning of stored codes and of the synonym list.
constexpr std::array<std::string_view, 20> kIcons315 = {
    "filled circle", "box", "red buoy", "green buoy", "buoy", "rocks", "red daymark",
    "green daymark", "bell", "danger", "diver down", "fish", "house", "mark",
    "car", "tent", "boat", "food", "fuel", "tree"};

constexpr std::array<std::string_view, 42> kIcons330 = {
    "crossed square", "box", "house", "aerial", "airport", "amusement park", "ATM",
    "auto repair", "boating", "camping", "exit ramp", "first aid", "nav aid", "buoy",
    "fuel", "garden", "golf", "hotel", "hunting/fishing", "large city", "lighthouse",
    "major city", "marina", "medium city", "museum", "obstruction", "park", "resort",
    "restaurant", "rock", "scuba", "RV service", "shooting", "sight seeing", "small city",
    "sounding", "sports arena", "tourist info", "truck service", "winery", "wreck", "zoo"};

// Codes run a..z, then aa..ap.
constexpr std::array<std::string_view, 42> kCodes = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "aa", "ab", "ac", "ad", "ae", "af", "ag", "ah", "ai", "aj", "ak", "al", "am", "an", "ao", "ap"};

// Turns a code into a table index: a to z give 0 to 25, then aa gives (0 + 1) * 26 + 0 = 26 and ap
// gives 26 + 15 = 41, the last icon of the longer table. The result may lie beyond a table, so
// callers must compare it with the size.
std::optional<std::size_t> IndexOf(std::string_view code) {
  if (code.size() == 1 && code[0] >= 'a' && code[0] <= 'z') return code[0] - 'a';
  if (code.size() == 2 && code[0] >= 'a' && code[0] <= 'z' && code[1] >= 'a' && code[1] <= 'z')
    return (code[0] - 'a' + 1) * 26 + (code[1] - 'a');
  return std::nullopt;
}

template <std::size_t N>
std::string_view NameIn(const std::array<std::string_view, N>& table, std::string_view code) {
  const auto index = IndexOf(code);
  return index && *index < N ? table[*index] : table[0];
}

// Folded for comparison: lower case, only letters and digits.
std::string Fold(std::string_view text) {
  std::string out;
  // The cast to unsigned char is needed because isalnum and tolower are undefined for negative
  // values, which bytes above 127 can be. "hunting/fishing" becomes "huntingfishing".
  for (const char c : text)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One foreign name with its code in each family's table. "flag" gives n, "mark", for the 315 and
// a, "crossed square", for the 330. The name must be entered already folded, since it is compared
// as it stands.
struct Synonym {
  std::string_view folded;  // folded symbol name of another device
  std::string_view code315;
  std::string_view code330;
};

// Common symbol names of other devices and map programs. Folded, so
// "Flag, Blue", "flag-blue" and "FlagBlue" all match "flagblue".
constexpr Synonym kSynonyms[] = {
    {"waypoint", "a", "a"},       {"flag", "n", "a"},           {"flagblue", "n", "a"},
    {"flagred", "n", "a"},        {"flaggreen", "n", "a"},      {"pin", "n", "a"},
    {"pinblue", "n", "a"},        {"pinred", "n", "a"},         {"pingreen", "n", "a"},
    {"dot", "a", "a"},            {"reddot", "a", "a"},         {"circle", "a", "a"},
    {"residence", "m", "c"},      {"home", "m", "c"},           {"building", "m", "c"},
    {"lodging", "m", "r"},        {"hotel", "m", "r"},          {"campground", "p", "j"},
    {"camp", "p", "j"},           {"camping", "p", "j"},        {"tent", "p", "j"},
    {"gasstation", "s", "o"},     {"gas", "s", "o"},            {"fuel", "s", "o"},
    {"restaurant", "r", "ac"},    {"food", "r", "ac"},          {"fastfood", "r", "ac"},
    {"pizza", "r", "ac"},         {"bar", "r", "ac"},           {"drinkingwater", "r", "ac"},
    {"anchor", "q", "w"},         {"marina", "q", "w"},         {"boatramp", "q", "i"},
    {"boat", "q", "i"},           {"fishingarea", "l", "s"},    {"fishing", "l", "s"},
    {"fish", "l", "s"},           {"huntingarea", "l", "s"},    {"car", "o", "h"},
    {"carrepair", "o", "h"},      {"parking", "o", "h"},        {"parkingarea", "o", "h"},
    {"carrental", "o", "h"},      {"danger", "j", "z"},         {"dangerarea", "j", "z"},
    {"skullandcrossbones", "j", "z"}, {"obstruction", "j", "z"}, {"wreck", "j", "ao"},
    {"shipwreck", "j", "ao"},     {"divediver", "k", "ae"},     {"diveflag", "k", "ae"},
    {"scuba", "k", "ae"},         {"bell", "i", "n"},           {"buoy", "e", "n"},
    {"buoywhite", "e", "n"},      {"navaid", "e", "m"},         {"lighthouse", "e", "u"},
    {"rock", "f", "ad"},          {"rocks", "f", "ad"},         {"summit", "f", "ad"},
    {"tree", "t", "p"},           {"forest", "t", "p"},         {"park", "t", "aa"},
    {"picnicarea", "t", "aa"},    {"garden", "t", "p"},         {"airport", "a", "e"},
    {"bank", "b", "g"},           {"atm", "b", "g"},            {"firstaid", "a", "l"},
    {"medicalfacility", "a", "l"}, {"hospital", "a", "l"},      {"golfcourse", "a", "q"},
    {"golf", "a", "q"},           {"museum", "m", "y"},         {"scenicarea", "a", "ah"},
    {"scenic", "a", "ah"},        {"viewpoint", "a", "ah"},     {"information", "a", "al"},
    {"info", "a", "al"},          {"city", "a", "x"},           {"citylarge", "a", "t"},
    {"citymedium", "a", "x"},     {"citysmall", "a", "ai"},     {"town", "a", "ai"},
    {"village", "a", "ai"},       {"stadium", "a", "ak"},       {"winery", "a", "an"},
    {"zoo", "a", "ap"},           {"amusementpark", "a", "f"},  {"truckstop", "s", "am"},
    {"shootingarea", "a", "ag"},  {"exit", "a", "k"},           {"resort", "m", "ab"},
    {"skiresort", "m", "ab"},     {"tower", "a", "d"},          {"radiobeacon", "a", "d"},
    {"box", "b", "b"},            {"geocache", "b", "b"},       {"mark", "n", "a"},
};

// Finds the code by position, so a table must not be longer than kCodes. "redbuoy" matches the
// third name of the 315 table and gives c; no match gives an empty view.
template <std::size_t N>
std::string_view CodeIn(const std::array<std::string_view, N>& table, std::string_view folded) {
  for (std::size_t i = 0; i < N; ++i)
    if (Fold(table[i]) == folded) return kCodes[i];
  return {};
}

}  // namespace

// 37 falls in the range 35 to 46 and gives F330; 34 and -1 match nothing and give F315.
Family FamilyForTypeId(int typeId) {
  switch (typeId) {
    case 30: case 33: case 110: case 111: return Family::F330;
    default: return typeId >= 35 && typeId <= 46 ? Family::F330 : Family::F315;
  }
}

UnitRules RulesForFamily(Family family) {
  UnitRules r;
  r.family = family;
  r.maxName = family == Family::F315 ? 6 : 8;
  r.upperCase = family == Family::F315;
  return r;
}

UnitRules RulesForTypeId(int typeId) {
  UnitRules r = RulesForFamily(FamilyForTypeId(typeId));
  r.typeId = typeId;
  r.routeIcons = typeId != 37;
  return r;
}

// The family names are tested first because as numbers they exceed 255, the highest id accepted.
// The whole text must be a number, so "19" passes, while "19x", "300" and an empty text give
// nullopt.
std::optional<UnitRules> ParseUnit(std::string_view text) {
  if (text == "315") return RulesForFamily(Family::F315);
  if (text == "330") return RulesForFamily(Family::F330);
  int id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id < 0 || id > 255) return std::nullopt;
  return RulesForTypeId(id);
}

std::string_view FamilyName(Family family) { return family == Family::F315 ? "315" : "330"; }

// For type 37 the result is "; Rules: unit type 37, 330 family (names of up to 8 characters, icons
// of table 330, routes without icons)". Rules chosen by family name have typeId -1 and omit the
// unit type.
std::string DescribeRules(const UnitRules& rules) {
  std::string text = "; Rules: ";
  if (rules.typeId >= 0) text += "unit type " + std::to_string(rules.typeId) + ", ";
  text += rules.family == Family::F315 ? "315 family" : "330 family";
  text += " (names of up to " + std::to_string(rules.maxName) + " characters";
  text += rules.upperCase ? ", upper case" : "";
  text += rules.family == Family::F315 ? ", icons of table 315" : ", icons of table 330";
  text += rules.routeIcons ? "" : ", routes without icons";
  return text + ")";
}

// Lower case is refused for the 315, so a name must be put in upper case before it is tested.
// Comma, '$' and '*', which have a meaning in a sentence, are refused for both families.
bool NameCharAllowed(Family family, char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') return true;
  if (family == Family::F315) return false;
  if (c >= 'a' && c <= 'z') return true;
  return std::string_view("+-.'/!@#<%^&>()=:\\").find(c) != std::string_view::npos;
}

std::string_view IconName(Family family, std::string_view code) {
  return family == Family::F315 ? NameIn(kIcons315, code) : NameIn(kIcons330, code);
}

// Unlike IconName it has no fallback: u, index 20, is a code of the 330 table but not of the 315
// one, which ends at t.
bool IsIconCode(Family family, std::string_view code) {
  const auto index = IndexOf(code);
  return index && *index < (family == Family::F315 ? kIcons315.size() : kIcons330.size());
}

// The family's own names go first, so an exact icon wins over a nearest one: "Hotel" is r in the
// 330 table, while the 315 has no such icon and gets m, "house", from the synonyms.
std::string_view IconCode(Family family, std::string_view symbol) {
  const std::string folded = Fold(symbol);
  if (folded.empty()) return {};
  const std::string_view own = family == Family::F315 ? CodeIn(kIcons315, folded) : CodeIn(kIcons330, folded);
  if (!own.empty()) return own;
  for (const Synonym& s : kSynonyms)
    if (s.folded == folded) return family == Family::F315 ? s.code315 : s.code330;
  // The other family's names read as the nearest icon of this one.
  if (family == Family::F330 && folded == "filledcircle") return "a";
  return {};
}

}  // namespace trelkin::gpx
