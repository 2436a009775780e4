// The channels that a front end running this program hands it by name.
//
// How this works: an environment variable names a channel as "fd:N" (an
// inherited POSIX descriptor), "handle:N" (an inherited Windows handle, its
// value in decimal) or "file:PATH". ParseChannelName only reads the text;
// the event sink (event_sink.h) and the lifeline (lifeline.h) open what it
// names, each on its platform. EnvironmentText reads a variable as UTF-8
// (through the wide API on Windows, so a path keeps every character).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelkin {

struct ChannelName {
  enum class Kind { None, Descriptor, Handle, File, Bad } kind = Kind::None;
  uint64_t number = 0;  // Descriptor, Handle
  std::string path;     // File
};

// None for an empty value; Bad for anything that is not one of the forms
// (a number with other characters, a number past any descriptor, an empty
// path).
ChannelName ParseChannelName(std::string_view value);

// The variable's value; empty when it is not set.
std::string EnvironmentText(const char* name);

}  // namespace trelkin
