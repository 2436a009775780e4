#include "linedb/wildmatch.h"
// Placeholder bodies; the real matcher is being written.
namespace trelkin {
bool WildMatch(std::string_view text, std::string_view pattern) { return text == pattern; }
std::string UnderscoreToSpace(std::string_view text) { return std::string(text); }
}  // namespace trelkin
