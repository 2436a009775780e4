// UTF-8 text at the Windows API.
//
// How this works: the program keeps every text (file names included) in
// UTF-8; the wide (UTF-16) API is reached only through these conversions,
// so a name with umlauts or any other character means the same file on
// both sides. An invalid UTF-8 sequence becomes U+FFFD, which no existing
// file name contains.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace trelkin {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's text for an error code, one line without a final period
// ("The system cannot find the file specified").
std::string SystemErrorText(DWORD error);

}  // namespace trelkin
