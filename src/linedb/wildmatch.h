// Wildcard matching with '*' and '?' as the restore selects by it: a leading
// '#' of the pattern is ignored; the segment after the last '*' is matched
// against the end of the text; a trailing '*' needs at least one character
// left unless the whole pattern is "*"; no backtracking.
#pragma once

#include <string>
#include <string_view>

namespace trelkin {

bool WildMatch(std::string_view text, std::string_view pattern);
std::string UnderscoreToSpace(std::string_view text);

}  // namespace trelkin
