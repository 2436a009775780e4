// The names of files that the page may choose in the library folder.
//
// How this works: a name from the page is only ever a plain file name,
// joined to the library folder by the server: no folder part ("/", "\"),
// no ".." anywhere, no drive or stream (":"), no control characters or
// characters Windows refuses in names, no name Windows takes for a device
// (CON, NUL, COM1, LPT1 and the like, with any extension), no leading "-"
// that a child program would read as an option, no leading "." and no final
// blank or dot (which Windows drops, so that two names would mean one file),
// valid UTF-8, at most 79 bytes (trelkin's bound for a file name), and the
// extension the use asks for. The rules are the same on every system, so a
// library moved between them keeps working.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelkin {

// True when name may be used; otherwise why says in plain words what is
// wrong with it. extensions: the accepted endings (".wpt"), any case.
bool PlainFileName(std::string_view name, const std::vector<std::string_view>& extensions, std::string& why);

// name with its extension replaced by extension (".gpx").
std::string WithExtension(std::string_view name, std::string_view extension);

}  // namespace trelkin
