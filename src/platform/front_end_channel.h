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

// This platform's kind of inherited channel: descriptors ("fd:N") on POSIX
// systems, handles ("handle:N") on Windows, and what to say of the other.
struct NativeChannel {
  ChannelName::Kind kind;
  std::string_view form;         // "fd:N"
  std::string_view foreignNote;  // "handles are for Windows, here use fd:N"
};
NativeChannel ThisPlatformsChannel();

// Why variable=value names nothing this platform can use, followed by
// consequence ("no events are written"); empty when it names a usable form
// (or nothing). fileAllowed: whether file:PATH is a form of the variable.
std::string ChannelProblem(const ChannelName& channel, std::string_view variable, std::string_view value,
                           bool fileAllowed, std::string_view consequence);

// The variable's value; empty when it is not set.
std::string EnvironmentText(const char* name);

}  // namespace trelkin
