/*
 * Turns a channel's text into a kind with a number or path, and words the complaint when that kind
 * is of no use here. Parsing opens nothing and knows no platform; ChannelProblem compares the
 * parsed kind with ThisPlatformsChannel. It takes the original text as well as the parsed channel,
 * because its message quotes the value as given.
 */
#include "platform/front_end_channel.h"

#include <charconv>

namespace trelkin {

ChannelName ParseChannelName(std::string_view value) {
  ChannelName channel;
  if (value.empty()) return channel;
  // Bad until a form matches in full, so each early way out below leaves the value rejected.
  channel.kind = ChannelName::Kind::Bad;
  const auto number = [&](std::string_view digits, ChannelName::Kind kind) {
    // Digits only: no sign, no space, no hex.
    if (digits.empty() || digits.size() > 19) return;
    for (const char c : digits)
      if (c < '0' || c > '9') return;
    // Nineteen digits stay below 10^19, under the 64-bit limit of about 1.8 * 10^19, so this
    // cannot overflow and its result needs no check.
    std::from_chars(digits.data(), digits.data() + digits.size(), channel.number);
    channel.kind = kind;
  };
  if (value.starts_with("fd:")) {
    number(value.substr(3), ChannelName::Kind::Descriptor);
    // Keeps the number within a 32-bit int: "fd:2147483647" passes, "fd:2147483648" is Bad.
    if (channel.kind == ChannelName::Kind::Descriptor && channel.number > 0x7FFFFFFF)
      channel.kind = ChannelName::Kind::Bad;
  } else if (value.starts_with("handle:")) {
    number(value.substr(7), ChannelName::Kind::Handle);
  } else if (value.starts_with("file:") && value.size() > 5) {
    channel.kind = ChannelName::Kind::File;
    channel.path = value.substr(5);
  }
  return channel;
}

std::string ChannelProblem(const ChannelName& channel, std::string_view variable, std::string_view value,
                           bool fileAllowed, std::string_view consequence) {
  const NativeChannel native = ThisPlatformsChannel();
  const std::string shown = std::string(variable) + "=" + std::string(value);
  switch (channel.kind) {
    case ChannelName::Kind::None:
      return {};
    case ChannelName::Kind::File:
      if (fileAllowed) return {};
      break;
    case ChannelName::Kind::Descriptor:
    case ChannelName::Kind::Handle:
      if (channel.kind == native.kind) return {};
      return shown + ": " + std::string(native.foreignNote) + "; " + std::string(consequence);
    case ChannelName::Kind::Bad:
      break;
  }
  return shown + " is not " + std::string(native.form) + (fileAllowed ? " or file:PATH" : "") + "; " +
         std::string(consequence);
}

}  // namespace trelkin
